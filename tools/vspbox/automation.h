#pragma once
// Automation objects as a script reaches them from vspbox: the product set up on the machine
// as its setup would leave it (the port driver's vsp.inf in the Windows folder, PortMan
// registered), COM initialised for the thread, objects created by ProgID and called late-bound
// by member name with text arguments. A failure's text is its error information.

#include "platform/com/dispatch.h"

#include <string>
#include <vector>

namespace vspbox {

inline constexpr char kPortManagerProgId[] = "Ombrel.PortManager";

// Puts the port driver where the system and the tools look for it when it is not there: its
// vsp.inf in the Windows folder's Inf folder, and on the 9x kinds its VCOMM port-driver entry;
// empty, or why it could not.
std::string InstallPortDriver();

class Automation {
public:
    // Runs in a booted machine.
    Automation();
    ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // Empty when the product is set up; else why not.
    const std::string& SetupError() const { return m_setupError; }

    // A new object of the class registered as `progId`; null with `error`.
    vsp::com::ComPtr<IDispatch> Create(const std::string& progId, std::string* error);
    // The run's one port manager (made on first use); null with `error`.
    IDispatch* Manager(std::string* error);

    struct Result {
        HRESULT result = E_FAIL;
        vsp::com::Variant value;
        std::string error;      // the error information's text, or the failure's code
        bool explained = false; // the object said why it failed (error information)
        bool Ok() const { return SUCCEEDED(result); }
    };
    // A method or property get by name.
    static Result Call(IDispatch* object, const std::string& member,
                       std::vector<vsp::com::Variant> arguments = {});
    static Result Put(IDispatch* object, const std::string& member, vsp::com::Variant value);
    // An argument from the command line: "hex:41,00,42" is a byte array, anything else text
    // (converted as the member needs).
    static bool Argument(const std::string& text, vsp::com::Variant* value, std::string* error);
    // The bytes of "41,00,42" (hex, separated by commas; empty: none), at most `most`; false
    // for anything else.
    static bool HexBytes(const std::string& list, std::size_t most, std::vector<BYTE>* bytes);
    // A byte array for a member that takes one; empty when it cannot be made.
    static vsp::com::Variant ByteArray(const std::vector<BYTE>& bytes);
    // What a member's failure code says in words ("an argument names nothing it has, or is
    // out of its range"); `given`: the arguments the call had.
    static std::string Words(HRESULT result, std::size_t given);
    // "0x80070057".
    static std::string Code(HRESULT result);
    // "RemoveAll did not do all of it: it answered S_FALSE (0x00000001), not S_OK", for a
    // member that answered a success other than S_OK.
    static std::string PartlyDone(const std::string& member, HRESULT result);
    // A result as the user reads it.
    static std::string Describe(const vsp::com::Variant& value);
    static vsp::com::ComPtr<IDispatch> Object(const vsp::com::Variant& value);

private:
    bool m_initialised = false;
    std::string m_setupError;
    vsp::com::ComPtr<IDispatch> m_manager;
};

} // namespace vspbox
