#pragma once
// The start code that every client driver image carries (the static library ruxen_start): the
// image's entry point, the creation of the client's driver object, unload, add-device, and the
// image's static initialisers and exit routines. Everything here is private to the image that
// links it; only DriverEntry is exported, for the machine's loader.
//
// A client image names its driver class once (RUXEN_DRIVER_CLASS) and defines the runtime-class
// record of each of its classes with RUXEN_IMPLEMENT_DYNCREATE. A record is filled when the
// start code runs the image's static initialisers at load, because its base-class field points
// at a record of the framework image.
//
// Load order: exit-routine table; plain initialisers; constructors (records, static objects,
// which register their destruction as exit routines); the driver object. Unload order: the
// driver object with every device left, the exit routines from the last registered to the
// first, the static terminators. The machine loads and unloads drivers on its Plug and Play
// thread, one at a time, which is the only thread that touches this state.

#include "framework/driver.h"
#include "platform/kernel/driver_loader.h"

#include <new>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

#define RUXEN_IMAGE_LOCAL __attribute__((visibility("hidden")))

// The image's entry point: RuxenDriverEntry with Plug and Play.
VSP_DRIVER_ENTRY(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);

RUXEN_IMAGE_LOCAL NTSTATUS RuxenDriverEntry(DRIVER_OBJECT* driverObject,
                                            UNICODE_STRING* registryPath, BOOLEAN pnp);
RUXEN_IMAGE_LOCAL void RuxenDriverUnload(DRIVER_OBJECT* driverObject);
RUXEN_IMAGE_LOCAL NTSTATUS RuxenAddDevice(DRIVER_OBJECT* driverObject,
                                          DEVICE_OBJECT* physicalDevice);
// The image's driver object, from its creation at load until unload.
RUXEN_IMAGE_LOCAL CDriver* RuxenGetDriver();

// Supplied by the client image (RUXEN_DRIVER_CLASS): the record of its driver class, whose
// factory the start code calls with the DRIVER_START_BLOCK.
RUXEN_IMAGE_LOCAL const CRuntimeClass* RuxenDriverClass();

// Registers a routine that the unload runs, in reverse order of registration, after the driver
// object is gone (static objects register their destruction this way). 0, or -1 when the table
// cannot grow (the routine will not run) or the image is not loaded.
RUXEN_IMAGE_LOCAL int RuxenAtExit(void (*routine)(void* context), void* context);

enum class RuxenInitializerStage {
    Plain,       // run first
    Constructor, // then these: runtime-class records and static objects
};

// One entry of the image's table of static initialisers: the routine runs each time the image's
// driver loads, in the order the entries were defined within its stage. Entries are defined at
// namespace scope in the client image.
class RUXEN_IMAGE_LOCAL RuxenImageInitializer {
public:
    RuxenImageInitializer(RuxenInitializerStage stage, void (*routine)(void* context),
                          void* context = nullptr);
    RuxenImageInitializer(const RuxenImageInitializer&) = delete;
    RuxenImageInitializer& operator=(const RuxenImageInitializer&) = delete;

    // Runs the table: the plain entries, then the constructors.
    static void RunAll();

private:
    RuxenInitializerStage m_stage;
    void (*m_routine)(void* context);
    void* m_context;
    RuxenImageInitializer* m_next = nullptr;
};

// One entry of the image's table of static terminators, run at the very end of each unload in
// the order they were defined.
class RUXEN_IMAGE_LOCAL RuxenImageTerminator {
public:
    explicit RuxenImageTerminator(void (*routine)(void* context), void* context = nullptr);
    RuxenImageTerminator(const RuxenImageTerminator&) = delete;
    RuxenImageTerminator& operator=(const RuxenImageTerminator&) = delete;

    static void RunAll();

private:
    void (*m_routine)(void* context);
    void* m_context;
    RuxenImageTerminator* m_next = nullptr;
};

// A static object of a client image: constructed by the image's initialisers when the driver
// loads and destroyed by the exit routine that its construction registers, when the driver
// unloads. Between the two it is reached through Get().
template <class T> class RuxenStaticObject {
public:
    RuxenStaticObject() : m_initializer(RuxenInitializerStage::Constructor, &Construct, this) {}
    RuxenStaticObject(const RuxenStaticObject&) = delete;
    RuxenStaticObject& operator=(const RuxenStaticObject&) = delete;

    T* Get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    T* operator->() { return Get(); }
    T& operator*() { return *Get(); }

private:
    static void Construct(void* context) {
        auto* self = static_cast<RuxenStaticObject*>(context);
        ::new (static_cast<void*>(self->m_storage)) T();
        RuxenAtExit(&Destroy, self);
    }
    static void Destroy(void* context) { static_cast<RuxenStaticObject*>(context)->Get()->~T(); }

    alignas(T) unsigned char m_storage[sizeof(T)];
    RuxenImageInitializer m_initializer;
};

// Defines, in a client image, the runtime-class record of a class declared with
// RUXEN_DECLARE_DYNCREATE; the image's initialisers fill it at load.
#define RUXEN_IMPLEMENT_DYNCREATE(className, baseClassName)                                        \
    CRuntimeClass className::s_rtc##className{};                                                   \
    static RuxenImageInitializer s_ruxenRecordOf##className(                                       \
        RuxenInitializerStage::Constructor, [](void*) {                                            \
            className::s_rtc##className =                                                          \
                RuxenRuntimeClassOf<className>(#className, &baseClassName::s_rtc##baseClassName);  \
        })

// Names the image's driver class, whose object the start code creates at load. At global
// namespace scope, once per image.
#define RUXEN_DRIVER_CLASS(className)                                                              \
    const CRuntimeClass* ruxen::RuxenDriverClass() {                                               \
        return &className::s_rtc##className;                                                       \
    }

RUXEN_END_NAMESPACE
