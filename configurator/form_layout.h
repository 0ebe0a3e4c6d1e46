#pragma once
// Placing the configurator's controls: one call makes a control owned by its form, names it,
// sets its bounds and puts it on its parent.

#include "platform/vcl/controls.h"

#include <string>

template <class Control>
Control* Place(vsp::vcl::TComponent* form, vsp::vcl::TControl* parent, const std::string& name,
               int left, int top, int width, int height) {
    auto* control = new Control(form);
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetParent(parent);
    return control;
}
