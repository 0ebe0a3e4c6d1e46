// Forms and controls as a person drives them: clicks, keys, modal forms, closing and freeing,
// the dump with the controls' names, and errors in handlers.

#include "platform/ui/messages.h"
#include "platform/ui/window_dump.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "tests/vcl/vcl_fixture.h"

#include <string>
#include <vector>

namespace vsp::test {
namespace {

using namespace vcl;

// A small form: a panel with two buttons, an edit, a check box and two radio buttons.
class TfrmSample : public TForm {
public:
    // The constructor makes the controls in a fixed order. The dump test expects the numbers #1000
    // to #1005 to follow this order: panel, btnGo, btnStop, eName, chkOption, rbtOne. Moving a
    // Make call changes the numbers that test looks for.
    explicit TfrmSample(TComponent* owner) : TForm(owner, "TfrmSample") {
        SetCaption("Amostra");
        SetBounds(100, 100, 400, 300);
        panel = Make<TPanel>("pnlLeft", this, 0, 0, 120, 260);
        btnGo = Make<TButton>("btnGo", panel, 10, 10, 100, 25);
        btnGo->SetCaption("Ir");
        // As the default button, btnGo is clicked by Return when the focused control does not use
        // that key, and the dump marks it "default".
        btnGo->SetDefault(true);
        btnStop = Make<TButton>("btnStop", panel, 10, 40, 100, 25);
        btnStop->SetCaption("Parar");
        // Cancel makes Escape click btnStop, which records "stop".
        btnStop->Cancel = true;
        eName = Make<TEdit>("eName", this, 130, 10, 150, 21);
        chkOption = Make<TCheckBox>("chkOption", this, 130, 40, 150, 17);
        chkOption->SetCaption("Opção");
        rbtOne = Make<TRadioButton>("rbtOne", this, 130, 70, 100, 17);
        rbtOne->SetCaption("Um");
        rbtTwo = Make<TRadioButton>("rbtTwo", this, 130, 90, 100, 17);
        rbtTwo->SetCaption("Dois");
        // Every handler adds one word to events, and the tests compare whole expected lists, so
        // both the words and their order matter.
        btnGo->OnClick = [this](TObject*) { events.push_back("go"); };
        btnStop->OnClick = [this](TObject*) { events.push_back("stop"); };
        // Checked() is read when the handler runs, so the word shows the new state: checking the
        // box records "option on", unchecking it "option off".
        chkOption->OnClick = [this](TObject*) {
            events.push_back(std::string("option ") + (chkOption->Checked() ? "on" : "off"));
        };
        rbtOne->OnClick = [this](TObject*) { events.push_back("one"); };
        rbtTwo->OnClick = [this](TObject*) { events.push_back("two"); };
        // Because OnCreate and OnShow record too, each new form's events begin with "create", and
        // with "show" once it is shown. Tests that do not want these clear events first.
        OnCreate = [this](TObject*) { events.push_back("create"); };
        OnShow = [this](TObject*) { events.push_back("show"); };
    }

    // The form is the owner of every control made here, even when the parent is the panel, so
    // deleting the form frees them all. The name and bounds are set before the parent.
    template <class Control>
    Control* Make(const char* name, TControl* parent, int left, int top, int width, int height) {
        auto* control = new Control(this);
        control->SetName(name);
        control->SetBounds(left, top, width, height);
        control->SetParent(parent);
        return control;
    }

    // These pointers are owned by the form through Make and are never freed by hand.
    TPanel* panel;
    TButton* btnGo;
    TButton* btnStop;
    TEdit* eName;
    TCheckBox* chkOption;
    TRadioButton* rbtOne;
    TRadioButton* rbtTwo;
    std::vector<std::string> events;
};

using FormsTest = VclTest;

// The dump lists each window with its class, number, name and caption. Indentation shows nesting.
TEST_F(FormsTest, TheDumpNamesEveryControlOfTheFormsClass) {
    auto* form = Create<TfrmSample>(m_application.get());
    form->Show();
    std::string dump = ui::DumpWindowTree(form->Handle());
    // rfind(text, 0) == 0 is a prefix test: the dump must begin with the form's class and caption.
    EXPECT_EQ(dump.rfind("TfrmSample \"Amostra\"", 0), 0u) << dump;
    // Children of the form are indented two spaces and the buttons inside the panel four. The
    // check box and the radio button appear with the class Button.
    for (const char* line : {"  TPanel #1000 pnlLeft", "    Button #1001 btnGo \"Ir\"",
                             "    Button #1002 btnStop \"Parar\"", "  Edit #1003 eName",
                             "  Button #1004 chkOption \"Opção\"", "  Button #1005 rbtOne \"Um\""})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    // The "[" after btnGo's caption opens its list of attributes, where "default" is expected.
    EXPECT_NE(dump.find("btnGo \"Ir\" ["), std::string::npos);
    EXPECT_NE(dump.find("default"), std::string::npos) << dump;
    // Looking up "BTNSTOP" in capitals finds btnStop, so FindControl ignores case.
    EXPECT_EQ(form->FindControl("BTNSTOP"), form->btnStop);
    // No user input yet, so only the create and show handlers have run.
    EXPECT_EQ((std::vector<std::string>{"create", "show"}), form->events);
    delete form;
}

// UserSession drives the shown form by control number. Each step below adds the event traced in
// the expected list.
TEST_F(FormsTest, ClicksAndKeysReachTheHandlersAndDialogKeysPressTheButtons) {
    auto* form = Create<TfrmSample>(m_application.get());
    form->Show();
    ui::UserSession session(form->Handle());
    // Adds "go".
    session.Click(form->btnGo->Id());
    // Checking adds "option on".
    session.Check(form->chkOption->Id(), true);
    // Adds "two" and, as checked below, unchecks rbtOne.
    session.Click(form->rbtTwo->Id());
    // Filling the edit fires no handler; its text is checked afterwards.
    session.Fill(form->eName->Id(), "abc");
    session.Key(VK_RETURN); // the edit does not use Return: the default button
    session.Key(VK_ESCAPE); // nor Escape: the cancel button
    // The second "go" comes from Return and "stop" from Escape, both typed with the edit holding
    // the text.
    EXPECT_EQ((std::vector<std::string>{"create", "show", "go", "option on", "two", "go", "stop"}),
              form->events);
    EXPECT_EQ(form->eName->Text(), "abc");
    EXPECT_FALSE(form->rbtOne->Checked());
    EXPECT_TRUE(form->rbtTwo->Checked());
    delete form;
}

// The form is never shown: SetChecked fires OnClick without any window input.
TEST_F(FormsTest, SettingCheckedFiresOnClickOnlyOnAChangeAndRadioButtonsExcludeEachOther) {
    auto* form = Create<TfrmSample>(m_application.get());
    // Removes the "create" added by the constructor.
    form->events.clear();
    form->chkOption->SetChecked(true);
    // Already checked, so this second call adds nothing.
    form->chkOption->SetChecked(true);
    form->rbtOne->SetChecked(true);
    // Checking rbtTwo unchecks rbtOne, yet only "two" is recorded: the radio button losing its
    // mark fires no OnClick.
    form->rbtTwo->SetChecked(true);
    form->chkOption->SetChecked(false);
    EXPECT_EQ((std::vector<std::string>{"option on", "one", "two", "option off"}), form->events);
    EXPECT_FALSE(form->rbtOne->Checked());
    delete form;
}

// With KeyPreview the form's OnKeyDown sees a key before the focused edit does.
TEST_F(FormsTest, KeyPreviewLetsTheFormUseKeysFirst) {
    auto* form = Create<TfrmSample>(m_application.get());
    form->KeyPreview = true;
    form->OnKeyDown = [form](TObject*, WORD& key, TShiftState) {
        if (key == VK_F5) {
            form->events.push_back("F5");
            // Setting key to 0 swallows F5, so the edit's handler never sees it. F3 passes on and
            // is recorded with its key code.
            key = 0;
        }
    };
    form->eName->OnKeyDown = [form](TObject*, WORD& key, TShiftState) {
        form->events.push_back("edit " + std::to_string(key));
    };
    form->Show();
    // Drops "create" and "show" so the list holds only key events.
    form->events.clear();
    ui::UserSession session(form->Handle());
    session.Focus(form->eName->Id());
    session.Key(VK_F5);
    session.Key(VK_F3);
    EXPECT_EQ((std::vector<std::string>{"F5", "edit " + std::to_string(static_cast<int>(VK_F3))}),
              form->events);
    delete form;
}

// A ModalResult on btnGo makes a click on it end ShowModal with that value.
TEST_F(FormsTest, ShowModalRunsUntilAButtonWithAModalResultAndTheScriptedUserActsOnIt) {
    auto* form = Create<TfrmSample>(m_application.get());
    form->btnGo->ModalResult = mrOk;
    // The rule runs the session when a modal window captioned "Amostra" is up. It types into the
    // edit and clicks btnGo.
    m_user.OnDialog("Amostra", [form](ui::UserSession& session) {
        session.Fill(form->eName->Id(), "typed");
        session.Click(form->btnGo->Id());
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    // ShowModal hides the form before returning.
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->eName->Text(), "typed");
    // An empty UnusedRules list shows that the dialog rule was used.
    EXPECT_TRUE(m_user.UnusedRules().empty());
    delete form;
}

// With caFree the form frees itself, so the test never deletes it.
TEST_F(FormsTest, AFormFreedOnCloseIsDestroyedAfterItsModalLoopEnds) {
    TfrmSample* form = Create<TfrmSample>(m_application.get());
    bool* destroyed = new bool(false);
    // OnClose sets caFree, so closing frees the form instead of only hiding it.
    form->OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
    form->OnDestroy = [destroyed](TObject*) { *destroyed = true; };
    m_user.OnDialog("Amostra", [form](ui::UserSession&) { form->Close(); });
    HWND window = form->Handle();
    // The form was closed by Close, not by a button with a modal result, and ShowModal answers
    // mrCancel.
    EXPECT_EQ(form->ShowModal(), mrCancel);
    // Freeing is deferred: the form still exists when the modal loop returns.
    EXPECT_FALSE(*destroyed) << "still alive when ShowModal returns";
    // Pumping the waiting messages carries out the deferred free.
    ui::PumpMessages();
    EXPECT_TRUE(*destroyed);
    // The window handle was saved beforehand, because the form object is gone by now.
    EXPECT_FALSE(IsWindow(window));
    delete destroyed;
}

// The exception from the click handler is caught and shown as an error box titled with the
// application's Title, set to "Test Program" by the fixture.
TEST_F(FormsTest, AnExceptionInAHandlerIsShownWithTheTitleAndTheProgramGoesOn) {
    auto* form = Create<TfrmSample>(m_application.get());
    form->btnGo->OnClick = [](TObject*) {
        throw EConvertError("'3.5' is not a valid integer value");
    };
    form->Show();
    ui::UserSession session(form->Handle());
    session.Click(form->btnGo->Id());
    // The click after the failed one still reaches its handler, so the program kept running.
    session.Click(form->btnStop->Id());
    std::vector<ui::ShownText> shown = m_user.Transcript();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Test Program");
    // The message gains a final period that the exception text lacked.
    EXPECT_EQ(shown[0].text, "'3.5' is not a valid integer value.");
    // Only the icon bits of the box type are compared.
    EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(form->events.back(), "stop");
    delete form;
}

// CreateForm makes the first form the application's MainForm, and closing it ends the application.
TEST_F(FormsTest, ClosingTheMainFormEndsTheApplicationAndIdleRunsInModalLoops) {
    auto* main = m_application->CreateForm<TfrmSample>();
    EXPECT_EQ(m_application->MainForm(), main);
    auto* dialog = Create<TfrmSample>(m_application.get());
    int idle = 0;
    // OnIdle gets the handle of the window whose modal loop is idle. The first call does nothing;
    // the second clicks btnStop, whose mrCancel ends the loop, so idle ends at exactly 2.
    m_application->SetOnIdle([&](HWND modal) {
        EXPECT_EQ(modal, dialog->Handle());
        if (++idle == 2)
            dialog->btnStop->Click(); // the second time: nothing left to do but close
        return true;
    });
    dialog->btnStop->ModalResult = mrCancel;
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_EQ(idle, 2);
    // The idle handler reads dialog, so it is cleared before dialog is deleted.
    m_application->SetOnIdle(nullptr);
    delete dialog;
    // Closing the main form marks the application as terminated.
    main->Close();
    EXPECT_TRUE(m_application->Terminated());
    // The next application of the thread runs: the quit message ended only this one.
    m_application = std::make_unique<TApplication>("/opt/test/program", std::vector<std::string>{});
    // Pumping messages in the new application must not end it.
    m_application->ProcessMessages();
    EXPECT_FALSE(m_application->Terminated());
}

// A person who closes a dialog finds the keyboard where they left it in the window below.
TEST_F(FormsTest, TheFocusedControlGetsTheKeyboardBackWhenAModalFormCloses) {
    // ActiveControl set before Show gives eName the keyboard focus once the form is shown, as the
    // ASSERT checks.
    auto* main = m_application->CreateForm<TfrmSample>();
    main->ActiveControl = main->eName;
    main->Show();
    ASSERT_EQ(GetFocus(), main->eName->Handle());
    auto* dialog = Create<TfrmSample>(m_application.get());
    dialog->btnStop->ModalResult = mrCancel;
    HWND focusInDialog = nullptr;
    m_user.OnDialog("Amostra", [&](ui::UserSession& session) {
        // The focus is recorded while the dialog is up, before btnStop ends it.
        focusInDialog = GetFocus();
        session.Click(dialog->btnStop->Id());
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    // While the dialog ran, the focus was on a control inside it.
    EXPECT_TRUE(focusInDialog != nullptr && IsChild(dialog->Handle(), focusInDialog));
    // After the dialog closes, the focus is back on the main form's eName.
    EXPECT_EQ(GetFocus(), main->eName->Handle());
    delete dialog;
    main->Close();
}

// The menu and its items are owned by the form, so deleting the form frees them.
TEST_F(FormsTest, MenusListInTheDumpAndAChosenItemRunsItsHandler) {
    auto* form = Create<TfrmSample>(m_application.get());
    auto* menu = new TMainMenu(form);
    auto* options = new TMenuItem(form);
    options->Caption = "Opções";
    auto* item = new TMenuItem(form);
    // This name appears in the dump after the menu's caption.
    item->SetName("IPPadro1");
    item->Caption = "IP Padrão";
    options->Add(item);
    menu->Add(options);
    form->Menu = menu;
    int chosen = 0;
    item->OnClick = [&](TObject*) { ++chosen; };
    form->Show();
    // The dump lists a menu item as menu "parent caption": name "caption".
    EXPECT_NE(ui::DumpWindowTree(form->Handle()).find("  menu \"Opções\": IPPadro1 \"IP Padrão\""),
              std::string::npos)
        << ui::DumpWindowTree(form->Handle());
    // FindItem looks the item up by caption, and ChooseMenuItem runs its OnClick exactly once.
    form->ChooseMenuItem(menu->FindItem("IP Padrão"));
    EXPECT_EQ(chosen, 1);
    delete form;
}

// Six placeholder icons make image indices 0 to 5 valid for the rows.
TEST_F(FormsTest, ListViewsShowColumnsRowsAndImagesAndReportSelectionAndDoubleClicks) {
    auto* form = Create<TfrmSample>(m_application.get());
    auto* images = new TImageList(form, 32, 32);
    for (int i = 0; i < 6; ++i)
        images->AddIcon(nullptr);
    // Make works for any control class, so the list view is owned by the form like the sample's
    // own controls.
    auto* list = form->Make<TListView>("lvEquips", form, 130, 120, 250, 120);
    list->MultiSelect = true;
    list->SetLargeImages(images);
    list->SetSmallImages(images);
    list->AddColumn("Endereço MAC", 120);
    list->AddColumn("Endereço Ip", 90);
    for (const char* mac : {"0.1.2.3.4.5", "0.1.2.3.4.6"}) {
        TListItem* item = list->AddItem();
        item->SetCaption(mac);
        item->AddSubItem("127.0.0.2");
        // mac[10] is the last character of each 11-character address: "0.1.2.3.4.5" ends in '5'
        // and gets image 0, while "0.1.2.3.4.6" gets image 5.
        item->SetImageIndex(mac[10] == '5' ? 0 : 5);
    }
    std::vector<std::string> events;
    // Each selection change records the row index with "+" for selected or "-" for deselected.
    list->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
        events.push_back(std::to_string(item->Index()) + (selected ? "+" : "-"));
    };
    list->OnDblClick = [&](TObject*) { events.push_back("double"); };
    form->Show();
    ui::UserSession session(form->Handle());
    // Clicking row 1 records "1+".
    session.ClickRow(list->Id(), 1);
    // Double-clicking row 0 first deselects row 1 ("1-"), then selects row 0 ("0+"), then records
    // "double".
    session.DoubleClickRow(list->Id(), 0);
    std::string dump = ui::DumpWindowTree(form->Handle());
    EXPECT_NE(dump.find("columns: \"Endereço MAC\" \"Endereço Ip\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("row 0: \"0.1.2.3.4.5\" \"127.0.0.2\" image 0 selected"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("row 1: \"0.1.2.3.4.6\" \"127.0.0.2\" image 5"), std::string::npos) << dump;
    EXPECT_EQ(list->Selected(), list->Item(0));
    EXPECT_EQ((std::vector<std::string>{"1+", "1-", "0+", "double"}), events);
    // Removing column 1 leaves only the MAC column.
    list->DeleteColumn(1);
    EXPECT_EQ(list->ColumnCount(), 1);
    delete form;
}

// Each sheet joins the page control through SetPageControl, and the first sheet added is the one
// shown at first.
TEST_F(FormsTest, PagesShowOnlyTheActiveSheetAndStatusAndProgressKeepTheirValues) {
    auto* form = Create<TfrmSample>(m_application.get());
    auto* pages = form->Make<TPageControl>("pgc", form, 130, 120, 250, 130);
    auto* first = new TTabSheet(form);
    first->SetCaption("Equipamento");
    first->SetPageControl(pages);
    auto* second = new TTabSheet(form);
    second->SetCaption("Avançado");
    second->SetPageControl(pages);
    // The status bar is given a top and width of 0, yet its bottom ends up at the client height,
    // as checked below.
    auto* status = form->Make<TStatusBar>("sbStatus", form, 0, 0, 0, 19);
    auto* progress = form->Make<TProgressBar>("pbWait", form, 10, 200, 100, 16);
    form->Show();
    EXPECT_TRUE(IsWindowVisible(first->Handle()));
    EXPECT_FALSE(IsWindowVisible(second->Handle()));
    // Selecting tab 1 makes the second sheet active and swaps which sheet is visible.
    ui::UserSession(form->Handle()).SelectTab(pages->Id(), 1);
    EXPECT_EQ(pages->ActivePage(), second);
    EXPECT_TRUE(IsWindowVisible(second->Handle()));
    EXPECT_FALSE(IsWindowVisible(first->Handle()));
    // The status bar's simple text becomes its caption in the dump.
    status->SetSimpleText("Selecione o conversor.");
    progress->SetMax(8);
    progress->SetPosition(3);
    std::string dump = ui::DumpWindowTree(form->Handle());
    EXPECT_NE(dump.find("msctls_statusbar32 #1010 sbStatus \"Selecione o conversor.\""),
              std::string::npos)
        << dump;
    // The "[" after pbWait opens its attribute list in the dump.
    EXPECT_NE(dump.find("pbWait ["), std::string::npos);
    EXPECT_EQ(progress->Position(), 3);
    // The status bar's bottom edge sits on the bottom of the form's client area.
    EXPECT_EQ(status->Top() + status->Height(), form->ClientHeight());
    delete form;
}

// The timer ticks every 50 ms and turns itself off on its third tick.
TEST_F(FormsTest, TimersFireOnTheirFormsThreadUntilDisabled) {
    auto* form = Create<TfrmSample>(m_application.get());
    auto* timer = new TTimer(form);
    timer->SetInterval(50);
    int fired = 0;
    timer->OnTimer = [&](TObject*) {
        if (++fired == 3)
            timer->SetEnabled(false);
    };
    // EnabledTimerCount counts the timers that are enabled at that moment.
    EXPECT_EQ(EnabledTimerCount(), 0);
    timer->SetEnabled(true);
    EXPECT_EQ(EnabledTimerCount(), 1);
    // At most 200 waits of up to 100 ms each. The loop stops as soon as the timer has turned
    // itself off.
    for (int i = 0; i < 200 && EnabledTimerCount() > 0; ++i) {
        ui::WaitForMessage(std::chrono::milliseconds(100));
        m_application->ProcessMessages();
    }
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(EnabledTimerCount(), 0);
    // Turning the timer back on before deleting the form shows that freeing the owner also stops
    // its timer.
    timer->SetEnabled(true);
    delete form; // the timer goes with its owner
    EXPECT_EQ(EnabledTimerCount(), 0);
}

// Two rules for the same caption are used in turn. The first types an address and presses Return;
// the second presses Escape, so InputBox returns its default.
TEST_F(FormsTest, ReadyMadeDialogsAreAnsweredByTheScriptedUser) {
    m_user.OnDialog("Ip padrão para configurações", [](ui::UserSession& session) {
        // 1001 is the number of the input box's edit control.
        session.Fill(1001, "127.0.0.9");
        session.Key(VK_RETURN);
    });
    m_user.OnDialog("Ip padrão para configurações",
                    [](ui::UserSession& session) { session.Key(VK_ESCAPE); });
    // MessageDlg below gets IDNO from this answer, and its box is titled "Confirm".
    m_user.AnswerMessageBox("Apagar", IDNO);
    EXPECT_EQ(InputBox("Ip padrão para configurações", "Digite o novo ip padrão:", "192.168.0.121"),
              "127.0.0.9");
    EXPECT_EQ(InputBox("Ip padrão para configurações", "Digite o novo ip padrão:", "192.168.0.121"),
              "192.168.0.121");
    EXPECT_EQ(MessageDlg("Apagar?", TMsgDlgType::mtConfirmation, mbYes | mbNo), IDNO);
    ShowMessage("Pronto");
    std::vector<ui::ShownText> shown = m_user.Transcript();
    // Only the last two entries are checked: the confirmation box and the ShowMessage box.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2].caption, "Confirm");
    // ShowMessage uses the application's Title as its caption.
    EXPECT_EQ(shown.back().caption, "Test Program");
    EXPECT_EQ(shown.back().text, "Pronto");
}

} // namespace
} // namespace vsp::test
