#pragma once
// The base of the form library: objects, components with owners and names, exceptions, and
// the event types that controls and forms call.
//
// A component belongs to its owner, which destroys it (and so everything it owns) when it is
// destroyed itself; a component destroyed first leaves its owner's list. Components live on
// the user-interface thread that made them.

#include "platform/ui/user_types.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsp::vcl {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// What handlers throw and the application shows (TApplication::ShowException).
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that is not the number or value it should be.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return m_owner; }
    const std::string& Name() const { return m_name; }
    virtual void SetName(const std::string& name) { m_name = name; }
    int Tag = 0;

    // The owned components, oldest first.
    const std::vector<TComponent*>& Components() const { return m_components; }
    // An owned component by name (any letter case), or null.
    TComponent* FindComponent(const std::string& name) const;

protected:
    // Destroys the owned components now, newest first.
    void DestroyComponents();

private:
    TComponent* m_owner;
    std::string m_name;
    std::vector<TComponent*> m_components;
};

// The keys held with a key or mouse event.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = unsigned;

using TNotifyEvent = std::function<void(TObject* sender)>;
// A handler that sets the key to 0 has used it up.
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

// Colours: RGB values, or one of the system's colours (the high byte 0xFF and the index).
using TColor = COLORREF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clInactiveCaptionText = 0xFF000013;
// The colour as red, green and blue.
COLORREF ColorToRGB(TColor color);

} // namespace vsp::vcl
