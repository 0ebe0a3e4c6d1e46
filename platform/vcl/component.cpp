// Components: owners, names, destruction of what they own.

#include "platform/vcl/classes.h"

#include "platform/ui/gdi.h"

#include <algorithm>
#include <strings.h>

namespace vsp::vcl {

TComponent::TComponent(TComponent* owner) : m_owner(owner) {
    if (m_owner != nullptr)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (m_owner != nullptr) {
        auto& siblings = m_owner->m_components;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() {
    // The newest first, so that a component never outlives what it was made after.
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        delete last; // its destructor takes it off the list
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* component : m_components)
        if (!name.empty() && strcasecmp(component->Name().c_str(), name.c_str()) == 0)
            return component;
    return nullptr;
}

COLORREF ColorToRGB(TColor color) {
    if ((color & 0xFF000000) == 0xFF000000)
        return GetSysColor(static_cast<int>(color & 0xFF));
    return color;
}

} // namespace vsp::vcl
