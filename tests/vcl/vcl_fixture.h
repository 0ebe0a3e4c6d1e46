#pragma once
// A machine, the application object and a scripted user; every window must be gone at the end.

#include "platform/vcl/forms.h"
#include "tests/ui/ui_fixture.h"

#include <memory>

namespace vsp::test {

class VclTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        m_application =
            std::make_unique<vcl::TApplication>("/opt/test/program", std::vector<std::string>{});
        m_application->Title = "Test Program";
    }
    void TearDown() override {
        m_application.reset();
        UiTest::TearDown();
    }

    std::unique_ptr<vcl::TApplication> m_application;
};

} // namespace vsp::test
