/*
 * Runs a harness driver inside the test process and builds the requests tests send. SetUp has the
 * I/O manager create a driver whose entry constructs a CDriver into a global, which the fixture
 * then reads. TearDown's unload deletes it again. A TestRequest allocates an IRP with one extra
 * stack location of its own, holding a routine that catches a second completion. A completion
 * routine on the device's location records the result, signals an event and keeps the IRP. The
 * destructor frees the IRP only once that completion has been seen.
 */
#include "tests/framework/framework_fixture.h"

#include "platform/kernel/io_manager.h"

namespace vsp::test {

namespace {
// The driver object of the running test's harness driver (one machine, one test, per process).
CDriver* g_harness = nullptr;
} // namespace

NTSTATUS FrameworkTest::Entry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath) {
    // Unload is given here, so the I/O manager's unload deletes the CDriver.
    DRIVER_START_BLOCK block = {driverObject, registryPath, &FrameworkTest::Unload, nullptr};
    g_harness = new CDriver(&block);
    if (g_harness == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = g_harness->GetStatus();
    // A failed construction is deleted and its status returned, so CreateDriver fails.
    if (!NT_SUCCESS(status)) {
        delete g_harness;
        g_harness = nullptr;
    }
    return status;
}

void FrameworkTest::Unload(DRIVER_OBJECT*) {
    delete g_harness;
    g_harness = nullptr;
}

void FrameworkTest::SetUp() {
    MachineTest::SetUp();
    NTSTATUS status = TheMachine().Io().CreateDriver(
        u"RuxenHarness", u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\RuxenHarness",
        &FrameworkTest::Entry, &m_driverObject);
    ASSERT_EQ(status, STATUS_SUCCESS);
    m_driver = g_harness;
    // Baseline of framework pool blocks, so FrameworkBlocks counts only what tests allocate.
    m_harnessBlocks = TheMachine().GetPool().LiveBlocks(kRuxenPoolTag);
}

void FrameworkTest::TearDown() {
    if (m_driverObject != nullptr)
        TheMachine().Io().UnloadDriver(m_driverObject);
    MachineTest::TearDown();
}

TestRequest::TestRequest(DEVICE_OBJECT* device, UCHAR majorFunction, UCHAR minorFunction)
    : m_device(device), m_irp(IoAllocateIrp(static_cast<CCHAR>(device->StackSize + 1), FALSE)) {
    KeInitializeEvent(&m_completed, NotificationEvent, FALSE);
    // The request's own location, above the device's: a second completion of the request walks
    // up to it and is caught there.
    IoSetNextIrpStackLocation(m_irp);
    IO_STACK_LOCATION* own = IoGetCurrentIrpStackLocation(m_irp);
    own->CompletionRoutine = &TestRequest::OnSecondCompletion;
    own->Context = this;
    // All three flags, so any second completion reaches the catcher.
    own->Control = SL_INVOKE_ON_SUCCESS | SL_INVOKE_ON_ERROR | SL_INVOKE_ON_CANCEL;
    IO_STACK_LOCATION* stack = Stack();
    stack->MajorFunction = majorFunction;
    stack->MinorFunction = minorFunction;
    m_irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IoSetCompletionRoutine(m_irp, &TestRequest::OnComplete, this, TRUE, TRUE, TRUE);
}

TestRequest::~TestRequest() {
    // If completion never came, the IRP is not freed and a failure is recorded.
    if (WaitDone())
        IoFreeIrp(m_irp);
    else
        ADD_FAILURE() << "a request never completed";
}

NTSTATUS TestRequest::Send() {
    return IoCallDriver(m_device, m_irp);
}

NTSTATUS TestRequest::Dispatch() {
    IoSetNextIrpStackLocation(m_irp);
    // Does what IoCallDriver does before calling the driver: moves to the device's location and
    // sets its DeviceObject.
    IoGetCurrentIrpStackLocation(m_irp)->DeviceObject = m_device;
    return CDriver::DispatchIrp(m_device, m_irp);
}

NTSTATUS TestRequest::OnComplete(DEVICE_OBJECT*, IRP* irp, void* context) {
    auto* self = static_cast<TestRequest*>(context);
    self->m_status = irp->IoStatus.Status;
    self->m_information = irp->IoStatus.Information;
    // Shared by all requests; the first completion gets 1.
    static std::atomic<std::uint64_t> completions{0};
    self->m_completionNumber = ++completions;
    self->m_done = true;
    KeSetEvent(&self->m_completed, IO_NO_INCREMENT, FALSE);
    // Stops the walk up the stack, so the IRP stays with the request and its own location is
    // reached only by a second completion.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS TestRequest::OnSecondCompletion(DEVICE_OBJECT*, IRP*, void*) {
    ADD_FAILURE() << "a request was completed twice";
    return STATUS_MORE_PROCESSING_REQUIRED;
}

bool TestRequest::WaitDone(std::chrono::milliseconds timeout) {
    LARGE_INTEGER relative;
    // Negative means relative, in 100-nanosecond units: 10000 ms gives -100000000.
    relative.QuadPart = -static_cast<LONGLONG>(timeout.count()) * 10000;
    return KeWaitForSingleObject(&m_completed, Executive, KernelMode, FALSE, &relative) ==
           STATUS_SUCCESS;
}

} // namespace vsp::test
