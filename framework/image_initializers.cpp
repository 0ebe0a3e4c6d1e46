// The client image's tables of static initialisers and terminators. Entries link themselves in
// while the system maps the image (before any driver code runs); the start code runs the tables
// at each load and unload of the driver.
#include "framework/driver_start.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

// Each table in definition order: its head, and the link field to append at. Constant-
// initialised, so that entries defined anywhere in the image find them ready.
constinit RuxenImageInitializer* g_firstInitializer = nullptr;
constinit RuxenImageInitializer** g_initializerTail = &g_firstInitializer;
constinit RuxenImageTerminator* g_firstTerminator = nullptr;
constinit RuxenImageTerminator** g_terminatorTail = &g_firstTerminator;

} // namespace

RuxenImageInitializer::RuxenImageInitializer(RuxenInitializerStage stage,
                                             void (*routine)(void* context), void* context)
    : m_stage(stage), m_routine(routine), m_context(context) {
    *g_initializerTail = this;
    g_initializerTail = &m_next;
}

void RuxenImageInitializer::RunAll() {
    for (RuxenInitializerStage stage :
         {RuxenInitializerStage::Plain, RuxenInitializerStage::Constructor}) {
        for (RuxenImageInitializer* entry = g_firstInitializer; entry != nullptr;
             entry = entry->m_next) {
            if (entry->m_stage == stage)
                entry->m_routine(entry->m_context);
        }
    }
}

RuxenImageTerminator::RuxenImageTerminator(void (*routine)(void* context), void* context)
    : m_routine(routine), m_context(context) {
    *g_terminatorTail = this;
    g_terminatorTail = &m_next;
}

void RuxenImageTerminator::RunAll() {
    for (RuxenImageTerminator* entry = g_firstTerminator; entry != nullptr; entry = entry->m_next)
        entry->m_routine(entry->m_context);
}

RUXEN_END_NAMESPACE
