/*
 * Shows message boxes, procedure dialogs and the configuration dialog as GTK windows, and hands
 * over to the standard-error and headless versions when GTK cannot be used. Installing notes the
 * calling thread and registers a presenter and a front end; GTK itself starts with the first
 * dialog. A dialog lives on the stack of its run. Where it has a procedure, GTK signals reach that
 * procedure as window messages, and it answers through the surface methods until End stops the
 * loop. A test's driver, when set, is called from the main loop once a window is mapped and works
 * the same widgets.
 */
#include "platform/dialogs/DesktopDialogs.h"

#include "core/log/LogMessage.h"
#include "platform/dialogs/RecordingConfigDialog.h"
#include "platform/windows/TextConversion.h"
#include "platform/windows/WindowMessages.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

// Null outside tests. It is looked at when a window is mapped, so it has to be set before the
// dialog opens; the context goes back to it unchanged.
DesktopDialogDriver s_Driver = nullptr;
void* s_DriverContext = nullptr;

// One flag serves all reasons: only the first reason of the process is logged.
void SayOnce(const char* why)
{
    static bool said = false;
    if (said)
        return;
    said = true;
    LogFormat("Dialogs are not shown on a desktop (%s): message boxes and dialogs write to standard error and the "
              "configuration dialog keeps the stored choices.\n",
              why);
}

} // namespace

// Handed out by reference so that the platform input can fill the hooks in. The capture prompt
// drops its input while the hooks it needs are unset.
DesktopDialogInputHooks& GetDesktopDialogInputHooks()
{
    static DesktopDialogInputHooks hooks;
    return hooks;
}

void SetDesktopDialogDriverForTesting(DesktopDialogDriver driver, void* context)
{
    s_Driver = driver;
    s_DriverContext = context;
}

#if GANNET_GTK_DIALOGS

#include <gtk/gtk.h>

#include <map>
#include <vector>

namespace
{

// GTK is started on first use, on the thread that installed the dialogs,
// and only there: GTK belongs to one thread.
enum class GtkState
{
    NotStarted,
    Started,
    // Also the state after CloseDesktopDialogDisplay; nothing leads out of it.
    Failed,
};
// Converts in two passes: the call without a buffer measures, the second fills. Text that measures
// as zero or fails gives an empty string.
std::string DesktopTextUtf8(const uint16_t* text, size_t length)
{
    std::string utf8;
    const int needed = SystemWideToMultiByte(kCodePageUtf8, text, int(length), nullptr, 0);
    if (needed > 0)
    {
        utf8.resize(size_t(needed));
        SystemWideToMultiByte(kCodePageUtf8, text, int(length), utf8.data(), needed);
    }
    return utf8;
}

GtkState s_GtkState = GtkState::NotStarted;
// The default id stands for no thread, so before the first installation GtkUsable is false on
// every thread.
std::thread::id s_Owner;
bool s_Installed = false;

// The gate before any widget is made. A call from another thread is turned away without touching
// the state, so its dialog falls back while the owner's dialogs still work.
bool GtkUsable()
{
    if (std::this_thread::get_id() != s_Owner)
        return false;
    if (s_GtkState == GtkState::NotStarted)
    {
        // The engine keeps its own locale; GTK would set the user's for
        // every category.
        gtk_disable_setlocale();
        // gtk_init_check reports a display it cannot open, where gtk_init would end the process.
        s_GtkState = gtk_init_check(nullptr, nullptr) ? GtkState::Started : GtkState::Failed;
        if (s_GtkState == GtkState::Failed)
            SayOnce("GTK could not open the display");
    }
    return s_GtkState == GtkState::Started;
}

// Handles what is waiting and returns without blocking. Dialogs call it after destroying a window,
// since no main loop may run afterwards to take it off the screen.
void Pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// The primary monitor's rectangle, else the first monitor's. With no monitor at all it stays all
// zero.
GdkRectangle DesktopArea()
{
    GdkRectangle area = {0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor)
        gdk_monitor_get_geometry(monitor, &area);
    return area;
}

// What every desktop dialog has: its window, its buttons by result, its
// texts, and the test's driver called once it is mapped.
class DialogWindow : public DesktopDialog
{
public:
    explicit DialogWindow(GtkWidget* window) : m_Window(window)
    {
        // Our own reference keeps m_Window valid until the destructor, even after GTK has dropped
        // the one it holds for a top-level window.
        g_object_ref_sink(m_Window);
        g_signal_connect(m_Window, "map-event", G_CALLBACK(OnMapped), this);
    }
    ~DialogWindow() override
    {
        // A waiting idle call holds a pointer to this dialog and would run in the Pump below.
        if (m_Idle)
            g_source_remove(m_Idle);
        // Destroying makes GTK let go of the window; the unref then drops the reference the
        // constructor took.
        gtk_widget_destroy(m_Window);
        g_object_unref(m_Window);
        Pump();
    }

    std::string GetTitle() override
    {
        const char* title = gtk_window_get_title(GTK_WINDOW(m_Window));
        return title ? title : "";
    }
    std::string GetText() override
    {
        std::string text;
        CollectText(m_Window, text);
        return text;
    }
    bool IsMapped() override { return gtk_widget_get_mapped(m_Window); }
    // Sends the same clicked signal as a user's press, so the handlers and the dialog's response
    // follow. False when no button has that result.
    bool Press(int result) override
    {
        auto found = m_Buttons.find(result);
        if (found == m_Buttons.end())
            return false;
        gtk_button_clicked(GTK_BUTTON(found->second));
        return true;
    }
    // Answers for windows without such controls; ConfigDialogWindow overrides them.
    bool ChooseComboItem(int, int) override { return false; }
    bool ToggleCheck(int) override { return false; }
    bool ChooseTab(int) override { return false; }
    bool DoubleClickCell(int, int, int) override { return false; }
    bool TypeOnCapturePrompt(unsigned long) override { return false; }
    bool ClickOnCapturePrompt(int) override { return false; }
    ConfigDialogSurface* GetConfigSurface() override { return nullptr; }

protected:
    // The window has to be a GtkDialog. The result serves both as GTK's response id and as the key
    // Press looks up.
    GtkWidget* AddButton(const char* label, int result)
    {
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(m_Window), label, result);
        m_Buttons[result] = button;
        return button;
    }

    GtkWidget* m_Window;
    // Not owned: the buttons belong to the window and go with it.
    std::map<int, GtkWidget*> m_Buttons;

private:
    // Labels and check boxes; the buttons that end the dialog are not texts.
    static void CollectText(GtkWidget* widget, std::string& text)
    {
        // Check buttons are buttons to GTK too, hence the second test. A hidden container leaves
        // out everything inside it.
        if (!gtk_widget_get_visible(widget) || (GTK_IS_BUTTON(widget) && !GTK_IS_CHECK_BUTTON(widget)))
            return;
        if (GTK_IS_LABEL(widget))
        {
            const char* shown = gtk_label_get_text(GTK_LABEL(widget));
            if (shown && *shown)
            {
                text += shown;
                text += '\n';
            }
            return;
        }
        if (GTK_IS_CONTAINER(widget))
        {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* child = children; child; child = child->next)
                CollectText(GTK_WIDGET(child->data), text);
            // The list is a copy made for the caller, but the widgets in it still belong to the
            // container.
            g_list_free(children);
        }
    }

    // The driver is not called from inside the signal but queued, so that it runs from the main
    // loop with the mapping finished. The two members keep it to one call for each dialog, even if
    // the window is mapped again.
    static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer self)
    {
        DialogWindow* dialog = static_cast<DialogWindow*>(self);
        if (s_Driver && !dialog->m_Driven && !dialog->m_Idle)
            dialog->m_Idle = g_idle_add(DriveWhenIdle, dialog);
        return FALSE;
    }
    static gboolean DriveWhenIdle(gpointer self)
    {
        DialogWindow* dialog = static_cast<DialogWindow*>(self);
        // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; otherwise the
        // destructor would remove a source that is gone.
        dialog->m_Idle = 0;
        dialog->m_Driven = true;
        if (s_Driver)
            s_Driver(*dialog, s_DriverContext);
        return G_SOURCE_REMOVE;
    }

    guint m_Idle = 0;
    bool m_Driven = false;
};

// A message box: the text, an icon by style and one OK button.
class MessageBoxWindow : public DialogWindow
{
public:
    // Only bits 4 to 7 of the style count here, and only to choose the icon. The text goes through
    // "%s" so that a percent sign in it is not read as a format.
    MessageBoxWindow(const char* caption, const char* text, uint32_t style)
        : DialogWindow(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                              (style & 0xF0) == kMessageBoxErrorStyle ? GTK_MESSAGE_ERROR
                                                                                      : GTK_MESSAGE_INFO,
                                              GTK_BUTTONS_NONE, "%s", text ? text : ""))
    {
        gtk_window_set_title(GTK_WINDOW(m_Window), caption ? caption : "");
        gtk_widget_grab_focus(AddButton("_OK", kDialogResultOk));
    }

    // Blocks in a main loop of GTK's own until there is a response. Closing the window gives one
    // of GTK's negative responses, which becomes OK.
    int Run()
    {
        const int response = gtk_dialog_run(GTK_DIALOG(m_Window));
        // A box with one button answers it however it is closed.
        return response == kDialogResultCancel ? kDialogResultCancel : kDialogResultOk;
    }

};

// A dialog whose procedure fills its texts and icon (the fatal-error report):
// the texts one under another beside the icon, OK and the window's close.
class ProcedureDialogWindow : public DialogWindow, public DialogSurface
{
public:
    explicit ProcedureDialogWindow(DialogProcedure procedure) : DialogWindow(gtk_dialog_new()), m_Procedure(procedure)
    {
        gtk_window_set_modal(GTK_WINDOW(m_Window), TRUE);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_container_set_border_width(GTK_CONTAINER(row), 12);
        m_Icon = gtk_image_new();
        gtk_widget_set_valign(m_Icon, GTK_ALIGN_START);
        // Starts empty: SetItemText adds a label the first time the procedure names a control.
        m_Texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        gtk_box_pack_start(GTK_BOX(row), m_Icon, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), m_Texts, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(m_Window))), row, TRUE, TRUE, 0);
        GtkWidget* ok = AddButton("_OK", kDialogResultOk);
        // This window runs its own loop, not gtk_dialog_run, so the click has to be caught as a
        // signal.
        g_signal_connect(ok, "clicked", G_CALLBACK(OnButton), this);
        g_signal_connect(m_Window, "delete-event", G_CALLBACK(OnClose), this);
    }

    int Run()
    {
        // The procedure fills the dialog before the window is shown, so it appears with its texts
        // in place.
        m_Procedure(*this, kDialogMessageInit, 0, 0);
        // Goes by ascending control id, the order of the map, not the order in which the texts
        // were set.
        for (const auto& [id, text] : m_Printed)
            if (!text.empty())
                std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(m_Window)));
        gtk_widget_show(m_Window);
        // Each pass waits for an event. End is called from a handler inside a pass, so the flag is
        // seen as soon as that handler has returned.
        while (!m_Ended)
            gtk_main_iteration_do(TRUE);
        return m_Result;
    }

    // DialogSurface
    void SetItemText(int controlId, const uint16_t* text, size_t length) override
    {
        // A reference into the map: an unknown id gets a null entry here, and the assignment below
        // fills that entry in.
        GtkWidget*& label = m_Labels[controlId];
        if (!label)
        {
            label = gtk_label_new("");
            gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
            gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
            gtk_label_set_selectable(GTK_LABEL(label), TRUE);
            gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
            gtk_box_pack_start(GTK_BOX(m_Texts), label, FALSE, FALSE, 0);
        }
        // Kept for standard error. Run prints once, after the init message, so a text changed
        // later shows only in the window.
        m_Printed[controlId] = DesktopTextUtf8(text, length);
        gtk_label_set_text(GTK_LABEL(label), m_Printed[controlId].c_str());
    }
    // There is one icon, so the control id does not matter.
    void SetItemIcon(int, int systemIcon) override
    {
        gtk_image_set_from_icon_name(GTK_IMAGE(m_Icon), systemIcon == kSystemErrorIcon ? "dialog-error" : "dialog-information",
                                     GTK_ICON_SIZE_DIALOG);
    }
    DialogRect GetRect() override
    {
        int width = 0, height = 0, x = 0, y = 0;
        gtk_window_get_size(GTK_WINDOW(m_Window), &width, &height);
        gtk_window_get_position(GTK_WINDOW(m_Window), &x, &y);
        return {x, y, width, height};
    }
    DialogRect GetOwnerOrDesktopRect() override
    {
        const GdkRectangle area = DesktopArea();
        return {area.x, area.y, area.width, area.height};
    }
    void MoveTo(int left, int top) override { gtk_window_move(GTK_WINDOW(m_Window), left, top); }
    // Only records the result. The window stays until Run returns, so the procedure may go on
    // using the surface after it.
    void End(int result) override
    {
        m_Result = result;
        m_Ended = true;
    }

private:
    static void OnButton(GtkButton*, gpointer self)
    {
        ProcedureDialogWindow* dialog = static_cast<ProcedureDialogWindow*>(self);
        dialog->Command(kDialogResultOk);
    }
    static gboolean OnClose(GtkWidget*, GdkEvent*, gpointer self)
    {
        static_cast<ProcedureDialogWindow*>(self)->Command(kDialogResultCancel);
        // TRUE stops GTK from destroying the window, which Run and the destructor still use.
        return TRUE;
    }
    void Command(int id)
    {
        m_Procedure(*this, kDialogMessageCommand, uintptr_t(id), 0);
        // A dialog whose procedure ignores the button still closes with it.
        if (!m_Ended)
            End(id);
    }

    DialogProcedure m_Procedure;
    GtkWidget* m_Icon = nullptr;
    GtkWidget* m_Texts = nullptr;
    std::map<int, GtkWidget*> m_Labels;
    // What standard error is given, as without a display.
    std::map<int, std::string> m_Printed;
    bool m_Ended = false;
    int m_Result = kDialogResultOk;
};

class GtkDialogPresenter : public DialogPresenter
{
public:
    int ShowMessageBox(const char* caption, const char* text, uint32_t style) override
    {
        // The text also goes to standard error, as without a display: a
        // terminal or a captured output keeps it.
        const int answer = GetStandardErrorDialogPresenter().ShowMessageBox(caption, text, style);
        if (!GtkUsable())
            return answer;
        MessageBoxWindow box(caption, text, style);
        return box.Run();
    }
    int RunModalDialog(int templateId, DialogProcedure procedure) override
    {
        if (!GtkUsable())
            return GetStandardErrorDialogPresenter().RunModalDialog(templateId, procedure);
        // The window prints its texts itself. Running the standard-error presenter as well would
        // send the procedure a second init.
        ProcedureDialogWindow dialog(procedure);
        return dialog.Run();
    }
    void ShowPausePrompt(const char* caption, const char* text) override
    {
        if (!GtkUsable())
        {
            GetStandardErrorDialogPresenter().ShowPausePrompt(caption, text);
            return;
        }
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        std::fflush(stderr);
        // Run blocks, so the caller pauses until the box is closed; which way it was closed is
        // dropped.
        MessageBoxWindow box(caption, text, 0);
        box.Run();
    }
};

// Control ids of the configuration dialog's templates. The dialog (9) has
// the banner, the tab control and OK and Cancel; the graphics page (110) the
// resolution, windowed, quality, monitor and stereo controls; the input page
// (111) the input list; the capture prompt (109) its text.
constexpr int kBanner = 1001;
constexpr int kWindowed = 1009;
constexpr int kResolution = 1010;
constexpr int kQuality = 1011;
constexpr int kStereo = 1012;
constexpr int kMonitor = 1013;
constexpr int kTabs = 1016;
constexpr int kInputList = 1017;
constexpr int kGraphicsPage = 110;
constexpr int kInputPage = 111;
// The banner's rectangle as reported until the procedure sets another one.
constexpr int kBannerWidth = 432;
constexpr int kBannerHeight = 163;
// Given to the procedure as the list's client width, so column widths can be worked out before GTK
// has laid anything out.
constexpr int kListWidth = 420;
// The number of text columns in the list's store; columns and cells beyond it are ignored.
constexpr int kListColumns = 8;

// The configuration dialog built in code. Both pages and their controls are made up front and
// found by control id; the procedure then attaches the pages and fills the controls. While
// m_Filling is above zero the signals are swallowed, so the procedure hears of the user's changes
// and not of its own.
class ConfigDialogWindow : public DialogWindow, public ConfigDialogSurface
{
public:
    explicit ConfigDialogWindow(ConfigDialogProcedure procedure)
        : DialogWindow(gtk_dialog_new()), m_Procedure(procedure)
    {
        gtk_window_set_modal(GTK_WINDOW(m_Window), TRUE);
        gtk_window_set_resizable(GTK_WINDOW(m_Window), FALSE);
        GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(m_Window));
        gtk_box_set_spacing(GTK_BOX(content), 8);

        // The banner's place: its picture is scaled to its height, and it
        // takes room only once it shows one.
        GtkWidget* banner = gtk_image_new();
        Register(kBanner, banner);
        // Set by hand because the picture has no allocation yet; GetControlRect looks here before
        // it asks the widget.
        m_Rects[kBanner] = {0, 0, kBannerWidth, kBannerHeight};
        gtk_box_pack_start(GTK_BOX(content), banner, FALSE, FALSE, 0);

        m_Notebook = gtk_notebook_new();
        Register(kTabs, m_Notebook);
        gtk_box_pack_start(GTK_BOX(content), m_Notebook, TRUE, TRUE, 0);
        // Connected after GTK's own handler, so GetSelectedTab already gives the new tab when the
        // procedure is told.
        g_signal_connect_after(m_Notebook, "switch-page", G_CALLBACK(OnTabSwitched), this);

        // Keyed by template id and not yet in the notebook: the controls are registered and can be
        // filled, but a page shows only after CreatePage.
        m_Pages[kGraphicsPage] = MakeGraphicsPage();
        m_Pages[kInputPage] = MakeInputPage();

        for (int result : {kDialogResultOk, kDialogResultCancel})
        {
            GtkWidget* button = AddButton(result == kDialogResultOk ? "_Play!" : "_Quit", result);
            // The result doubles as the control id of the command. Only the tag is set, without
            // Register, so Find does not know these two buttons.
            g_object_set_data(G_OBJECT(button), "control", GINT_TO_POINTER(result));
            g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), this);
        }
        g_signal_connect(m_Window, "delete-event", G_CALLBACK(OnClose), this);
    }
    ~ConfigDialogWindow() override
    {
        // Has to come before the base destructor, which destroys the window the prompt belongs to,
        // and while m_Controls still exists.
        CloseCapturePrompt();
        // Drops the references taken when the pages were made. A page in the notebook lives on
        // until the window goes; one never attached ends here.
        for (auto& [id, page] : m_Pages)
            if (page)
                g_object_unref(page);
        if (m_Store)
            g_object_unref(m_Store);
    }

    int Run()
    {
        // Comes before the init message: shown later, it would bring back controls that the
        // procedure had hidden.
        gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(m_Window)));
        {
            Filling filling(*this);
            m_Procedure(*this, kDialogMessageInit, 0, 0);
        }
        // A procedure that ends the dialog during init gets its result back without a window ever
        // appearing.
        if (!m_Ended)
        {
            gtk_widget_show(m_Window);
            while (!m_Ended)
                gtk_main_iteration_do(TRUE);
        }
        return m_Result;
    }

    // DesktopDialog
    bool ChooseComboItem(int controlId, int index) override
    {
        GtkWidget* combo = Find(controlId);
        if (!combo || !GTK_IS_COMBO_BOX(combo))
            return false;
        // No Filling here, unlike SelectComboItem: the changed signal has to reach the procedure
        // as a user's choice would.
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), index);
        return true;
    }
    bool ToggleCheck(int controlId) override
    {
        GtkWidget* check = Find(controlId);
        if (!check || !GTK_IS_TOGGLE_BUTTON(check))
            return false;
        // Goes unmuted as well, so the toggled signal sends a click command.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
        return true;
    }
    bool ChooseTab(int index) override
    {
        if (index < 0 || index >= gtk_notebook_get_n_pages(GTK_NOTEBOOK(m_Notebook)))
            return false;
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_Notebook), index);
        return true;
    }
    bool DoubleClickCell(int controlId, int row, int column) override
    {
        if (controlId != kInputList || !m_List || row < 0 || row >= m_Rows || column < 0 ||
            column >= int(m_Columns.size()))
            return false;
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        // Raises row-activated, the signal of a real double click, which OnRowActivated turns into
        // a notification.
        gtk_tree_view_row_activated(GTK_TREE_VIEW(m_List), path, m_Columns[size_t(column)]);
        gtk_tree_path_free(path);
        return true;
    }
    bool TypeOnCapturePrompt(unsigned long keysym) override
    {
        if (!m_Prompt)
            return false;
        // A press and then a release, with scan code 0 and Alt not held.
        for (bool down : {true, false})
            DeliverKey(keysym, 0, down, false);
        return true;
    }
    bool ClickOnCapturePrompt(int button) override
    {
        if (!m_Prompt)
            return false;
        for (bool down : {true, false})
            DeliverButton(button, down);
        return true;
    }
    ConfigDialogSurface* GetConfigSurface() override { return this; }

    // ConfigDialogSurface
    void SetItemText(int controlId, const uint16_t* text, size_t length) override
    {
        GtkWidget* widget = Find(controlId);
        const std::string utf8 = DesktopTextUtf8(text, length);
        // Labels and buttons, check boxes among them, take a text; for other widgets and unknown
        // ids nothing happens.
        if (widget && GTK_IS_LABEL(widget))
            gtk_label_set_text(GTK_LABEL(widget), utf8.c_str());
        else if (widget && GTK_IS_BUTTON(widget))
            gtk_button_set_label(GTK_BUTTON(widget), utf8.c_str());
    }
    void SetItemIcon(int, int) override {}
    void SetTitle(const uint16_t* text, size_t length) override
    {
        gtk_window_set_title(GTK_WINDOW(m_Window), DesktopTextUtf8(text, length).c_str());
    }
    DialogRect GetRect() override
    {
        GtkRequisition size = {0, 0};
        // The preferred size, because during init the window has not been shown and has no real
        // size yet.
        gtk_widget_get_preferred_size(m_Window, nullptr, &size);
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(m_Window), &x, &y);
        return {x, y, size.width, size.height};
    }
    DialogRect GetOwnerOrDesktopRect() override
    {
        const GdkRectangle area = DesktopArea();
        return {area.x, area.y, area.width, area.height};
    }
    void MoveTo(int left, int top) override { gtk_window_move(GTK_WINDOW(m_Window), left, top); }
    void End(int result) override
    {
        m_Result = result;
        m_Ended = true;
    }
    void BringToForeground() override { gtk_window_present(GTK_WINDOW(m_Window)); }

    bool CreatePage(int index, int templateId, const char* name) override
    {
        auto found = m_Pages.find(templateId);
        // A widget has one parent at most, so a page already in the notebook is refused, as is an
        // unknown template.
        if (found == m_Pages.end() || !found->second || gtk_widget_get_parent(found->second))
            return false;
        // The first page put into a notebook becomes the selected one, and that switch is not the
        // user's.
        Filling filling(*this);
        // The page was outside the window when Run showed the content. This shows all its
        // controls, so hiding one has to come after CreatePage.
        gtk_widget_show_all(found->second);
        const int at = gtk_notebook_insert_page(GTK_NOTEBOOK(m_Notebook), found->second,
                                                gtk_label_new(name ? name : ""), index);
        return at >= 0;
    }
    // Pages stay in the notebook until the dialog is destroyed.
    void DestroyPage(int) override {}
    void SelectTab(int index) override
    {
        Filling filling(*this);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_Notebook), index);
    }
    int GetSelectedTab() override { return gtk_notebook_get_current_page(GTK_NOTEBOOK(m_Notebook)); }
    void ShowPage(int index, bool shown) override
    {
        // A notebook shows the selected page; hiding one would hide its tab.
        if (shown && index != GetSelectedTab())
            SelectTab(index);
    }

    void ShowControl(int controlId, bool shown) override
    {
        if (GtkWidget* widget = Find(controlId))
            gtk_widget_set_visible(widget, shown);
    }
    void EnableControl(int controlId, bool enabled) override
    {
        if (GtkWidget* widget = Find(controlId))
            gtk_widget_set_sensitive(widget, enabled);
    }
    DialogRect GetControlRect(int controlId) override
    {
        // A rectangle that was set wins over the laid-out one, so the procedure reads back what it
        // wrote even before any layout.
        auto found = m_Rects.find(controlId);
        if (found != m_Rects.end())
            return found->second;
        GtkWidget* widget = Find(controlId);
        if (!widget)
            return {0, 0, 0, 0};
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        return {allocation.x, allocation.y, allocation.width, allocation.height};
    }
    void SetControlRect(int controlId, const DialogRect& rect) override
    {
        m_Rects[controlId] = rect;
        if (GtkWidget* widget = Find(controlId))
            gtk_widget_set_size_request(widget, rect.width, rect.height);
    }
    void SetPicture(int controlId, const BannerImage& image) override
    {
        GtkWidget* widget = Find(controlId);
        // An empty image or one with too few bytes leaves the picture as it was.
        if (!widget || !GTK_IS_IMAGE(widget) || image.IsEmpty() ||
            image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
            return;
        // Copies the pixels, so the caller's image may go. The pixbuf then holds the bytes and the
        // widget the pixbuf, which is why both local references are dropped below.
        GBytes* bytes = g_bytes_new(image.pixels.data(), size_t(image.width) * size_t(image.height) * 4);
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
        gtk_image_set_from_pixbuf(GTK_IMAGE(widget), pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }

    void ClearCombo(int controlId) override
    {
        if (GtkWidget* combo = Combo(controlId))
        {
            // Removing the selected item raises a changed signal.
            Filling filling(*this);
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
        }
    }
    void AddComboItem(int controlId, const char* utf8) override
    {
        // Appending selects nothing, so there is no signal to mute.
        if (GtkWidget* combo = Combo(controlId))
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), utf8 ? utf8 : "");
    }
    void SelectComboItem(int controlId, int index) override
    {
        if (GtkWidget* combo = Combo(controlId))
        {
            Filling filling(*this);
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), index);
        }
    }
    int GetComboSelection(int controlId) override
    {
        GtkWidget* combo = Combo(controlId);
        return combo ? gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) : -1;
    }

    void SetChecked(int controlId, bool checked) override
    {
        GtkWidget* check = Find(controlId);
        if (check && GTK_IS_TOGGLE_BUTTON(check))
        {
            Filling filling(*this);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), checked);
        }
    }
    bool IsChecked(int controlId) override
    {
        GtkWidget* check = Find(controlId);
        return check && GTK_IS_TOGGLE_BUTTON(check) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
    }

    int GetListClientWidth(int) override { return kListWidth; }
    void SetListStyle(int, uint32_t) override {}
    void AddListColumn(int controlId, const char* title, int width) override
    {
        if (controlId != kInputList || !m_List || m_Columns.size() >= size_t(kListColumns))
            return;
        GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
        // The count of columns so far is the store column this one reads: the third one added
        // shows store column 2.
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            title ? title : "", renderer, "text", int(m_Columns.size()), nullptr);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        // The width counts only with fixed sizing, and is raised to 1 when it is zero or negative.
        gtk_tree_view_column_set_fixed_width(column, width > 0 ? width : 1);
        gtk_tree_view_append_column(GTK_TREE_VIEW(m_List), column);
        // Kept in store order, so that OnRowActivated can turn a column pointer back into its
        // index.
        m_Columns.push_back(column);
    }
    void SetListRowCount(int controlId, int rows) override
    {
        if (controlId != kInputList || !m_Store)
            return;
        // Starts over with empty rows: cell texts set earlier are gone, even when the count stays
        // the same.
        gtk_list_store_clear(m_Store);
        m_Rows = rows > 0 ? rows : 0;
        for (int r = 0; r < m_Rows; ++r)
        {
            GtkTreeIter iter;
            gtk_list_store_append(m_Store, &iter);
        }
    }
    void SetListCell(int controlId, int row, int column, const uint16_t* text, size_t length) override
    {
        if (controlId != kInputList || !m_Store || row < 0 || row >= m_Rows || column < 0 || column >= kListColumns)
            return;
        GtkTreeIter iter;
        // The store keeps its own copy of the string, so the temporary may end with the call; -1
        // closes the list of columns.
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_Store), &iter, nullptr, row))
            gtk_list_store_set(m_Store, &iter, column, DesktopTextUtf8(text, length).c_str(), -1);
    }

    bool OpenCapturePrompt(int, int promptControlId, const char* prompt) override
    {
        // One prompt at a time: an earlier one is closed first.
        CloseCapturePrompt();
        m_Prompt = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_transient_for(GTK_WINDOW(m_Prompt), GTK_WINDOW(m_Window));
        gtk_window_set_decorated(GTK_WINDOW(m_Prompt), FALSE);
        gtk_window_set_position(GTK_WINDOW(m_Prompt), GTK_WIN_POS_CENTER_ON_PARENT);
        GtkWidget* label = gtk_label_new(prompt ? prompt : "");
        // A plain window is not sent button events unless it asks for them.
        gtk_widget_add_events(m_Prompt, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_BUTTON_PRESS_MASK |
                                            GDK_BUTTON_RELEASE_MASK);
        g_signal_connect(m_Prompt, "map-event", G_CALLBACK(OnPromptMapped), this);
        g_signal_connect(m_Prompt, "key-press-event", G_CALLBACK(OnPromptKey), this);
        g_signal_connect(m_Prompt, "key-release-event", G_CALLBACK(OnPromptKey), this);
        g_signal_connect(m_Prompt, "button-press-event", G_CALLBACK(OnPromptButton), this);
        g_signal_connect(m_Prompt, "button-release-event", G_CALLBACK(OnPromptButton), this);
        gtk_container_set_border_width(GTK_CONTAINER(m_Prompt), 16);
        gtk_container_add(GTK_CONTAINER(m_Prompt), label);
        m_PromptControl = promptControlId;
        // Makes the prompt's text reachable through SetItemText while the prompt is open.
        Register(promptControlId, label);
        gtk_widget_show_all(m_Prompt);
        // The keys go to the prompt.
        gtk_window_present(GTK_WINDOW(m_Prompt));
        return true;
    }
    void CloseCapturePrompt() override
    {
        if (!m_Prompt)
            return;
        // The waiting driver call belongs to this prompt and must not run once it has closed.
        if (m_PromptIdle)
            g_source_remove(m_PromptIdle);
        m_PromptIdle = 0;
        // The label dies with the window, so Find must not return it any more.
        m_Controls.erase(m_PromptControl);
        gtk_widget_destroy(m_Prompt);
        m_Prompt = nullptr;
        Pump();
    }
    // Greys out the dialog and all in it. The prompt is a top-level window of its own, not a child
    // widget, and goes on taking input.
    void SetDialogEnabled(bool enabled) override { gtk_widget_set_sensitive(m_Window, enabled); }
    void PumpCaptureMessages() override { Pump(); }
    void WaitForInput(int milliseconds) override
    {
        // The wait ends early when the desktop has something for the dialog.
        const gint64 until = g_get_monotonic_time() + gint64(milliseconds) * 1000;
        // Looks once a millisecond; a wait of 50 ms is 50000 microseconds on this clock. An event
        // found here is left waiting for PumpCaptureMessages.
        while (!gtk_events_pending() && g_get_monotonic_time() < until)
            g_usleep(1000);
    }

private:
    // The procedure's own changes to the controls are no user's choices.
    struct Filling
    {
        // A count rather than a flag, because scopes nest: Run's init makes it 1, CreatePage
        // inside it 2 and then 1 again, so the rest of the init stays muted.
        explicit Filling(ConfigDialogWindow& dialog) : m_Dialog(dialog) { ++m_Dialog.m_Filling; }
        ~Filling() { --m_Dialog.m_Filling; }
        ConfigDialogWindow& m_Dialog;
    };

    // Links both ways: the map leads from id to widget for the surface methods, the tag from
    // widget to id for the signal handlers.
    void Register(int controlId, GtkWidget* widget)
    {
        m_Controls[controlId] = widget;
        g_object_set_data(G_OBJECT(widget), "control", GINT_TO_POINTER(controlId));
    }
    GtkWidget* Find(int controlId) const
    {
        auto found = m_Controls.find(controlId);
        return found == m_Controls.end() ? nullptr : found->second;
    }
    // Null for an unknown id and for any other kind of widget, so the combo methods then do
    // nothing and the selection reads -1.
    GtkWidget* Combo(int controlId) const
    {
        GtkWidget* widget = Find(controlId);
        return widget && GTK_IS_COMBO_BOX_TEXT(widget) ? widget : nullptr;
    }

    GtkWidget* LabelFor(const char* text)
    {
        GtkWidget* label = gtk_label_new(text);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        return label;
    }

    GtkWidget* MakeGraphicsPage()
    {
        GtkWidget* grid = gtk_grid_new();
        // Takes over the floating reference, so the page lives without a parent until CreatePage,
        // and to the end if that never comes.
        g_object_ref_sink(grid);
        gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
        gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
        const struct
        {
            int id;
            const char* label;
        } combos[] = {{kResolution, "Screen resolution"}, {kQuality, "Graphics quality"}, {kMonitor, "Select monitor"}};
        // Resolution, quality and monitor take rows 0 to 2, with the windowed box beside the
        // resolution; row 3 is left for stereo.
        int row = 0;
        for (const auto& entry : combos)
        {
            GtkWidget* combo = gtk_combo_box_text_new();
            Register(entry.id, combo);
            g_signal_connect(combo, "changed", G_CALLBACK(OnComboChanged), this);
            gtk_grid_attach(GTK_GRID(grid), LabelFor(entry.label), 0, row, 1, 1);
            gtk_grid_attach(GTK_GRID(grid), combo, 1, row, 1, 1);
            if (entry.id == kResolution)
            {
                GtkWidget* windowed = gtk_check_button_new_with_label("Windowed");
                Register(kWindowed, windowed);
                g_signal_connect(windowed, "toggled", G_CALLBACK(OnToggled), this);
                gtk_grid_attach(GTK_GRID(grid), windowed, 2, row, 1, 1);
            }
            ++row;
        }
        GtkWidget* stereo = gtk_check_button_new_with_label("Stereo 3D");
        Register(kStereo, stereo);
        g_signal_connect(stereo, "toggled", G_CALLBACK(OnToggled), this);
        gtk_grid_attach(GTK_GRID(grid), stereo, 1, row, 1, 1);
        return grid;
    }

    GtkWidget* MakeInputPage()
    {
        std::vector<GType> types(size_t(kListColumns), G_TYPE_STRING);
        // The dialog keeps this reference, given up in the destructor; the view takes one of its
        // own.
        m_Store = gtk_list_store_newv(kListColumns, types.data());
        m_List = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_Store));
        Register(kInputList, m_List);
        g_signal_connect(m_List, "row-activated", G_CALLBACK(OnRowActivated), this);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        g_object_ref_sink(scrolled);
        gtk_widget_set_size_request(scrolled, kListWidth, 220);
        gtk_container_set_border_width(GTK_CONTAINER(scrolled), 8);
        gtk_container_add(GTK_CONTAINER(scrolled), m_List);
        return scrolled;
    }

    // The prompt's keys and buttons go to the platform input as the engine's
    // own windows' would: the capture loop reads them from there.
    static void DeliverKey(unsigned long keysym, uint32_t scanCode, bool down, bool altHeld)
    {
        const DesktopDialogInputHooks& hooks = GetDesktopDialogInputHooks();
        // Without all three hooks a key cannot be put into a message, and it is dropped.
        if (!hooks.virtualKeyFromKeySym || !hooks.keyMessageLParam || !hooks.deliverInputMessage)
            return;
        bool extended = false;
        const int32_t virtualKey = hooks.virtualKeyFromKeySym(keysym, extended);
        // A key without a virtual key code is ignored, and the prompt goes on waiting.
        if (virtualKey == 0)
            return;
        // Windows sends the SYS variants for keys pressed with Alt held.
        const uint32_t message = altHeld ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        hooks.deliverInputMessage(message, uintptr_t(virtualKey),
                                  hooks.keyMessageLParam(scanCode, extended, !down, !down, altHeld));
    }
    static void DeliverButton(int button, bool down)
    {
        const DesktopDialogInputHooks& hooks = GetDesktopDialogInputHooks();
        if (!hooks.deliverInputMessage)
            return;
        uint32_t message = 0;
        // GTK counts left, middle and right as 1, 2 and 3. Wheel and side buttons are dropped.
        switch (button)
        {
        case 1: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case 2: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        case 3: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        default: return;
        }
        hooks.deliverInputMessage(message, 0, 0);
    }
    // A test's driver is called again once the prompt is on the screen.
    static gboolean OnPromptMapped(GtkWidget*, GdkEvent*, gpointer self)
    {
        ConfigDialogWindow* dialog = static_cast<ConfigDialogWindow*>(self);
        // There is no "already driven" flag as for the dialog: each prompt that opens calls the
        // driver once more.
        if (s_Driver && !dialog->m_PromptIdle)
            dialog->m_PromptIdle = g_idle_add(DrivePrompt, dialog);
        return FALSE;
    }
    static gboolean DrivePrompt(gpointer self)
    {
        ConfigDialogWindow* dialog = static_cast<ConfigDialogWindow*>(self);
        // Cleared before the call, since the driver may close the prompt, and CloseCapturePrompt
        // would then remove the source that is running.
        dialog->m_PromptIdle = 0;
        if (s_Driver)
            s_Driver(*dialog, s_DriverContext);
        return G_SOURCE_REMOVE;
    }
    static gboolean OnPromptKey(GtkWidget*, GdkEventKey* event, gpointer)
    {
        DeliverKey(event->keyval, event->hardware_keycode, event->type == GDK_KEY_PRESS,
                   (event->state & GDK_MOD1_MASK) != 0);
        // TRUE ends the handling here, so no key does anything else in the prompt.
        return TRUE;
    }
    static gboolean OnPromptButton(GtkWidget*, GdkEventButton* event, gpointer)
    {
        // GDK adds a special event for a double click beside the ordinary presses; passing it on
        // would count a press twice.
        if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)
            DeliverButton(int(event->button), event->type == GDK_BUTTON_PRESS);
        return TRUE;
    }

    // 0 for a widget without a tag.
    static int ControlOf(gpointer widget) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "control")); }

    // Drops what happens while the procedure fills the controls or after the dialog has ended. The
    // id goes into the low word and the notification into the high one: control 1010 with
    // notification 1 gives 65536 + 1010 = 66546.
    void Command(int controlId, uint32_t notification)
    {
        if (m_Filling > 0 || m_Ended)
            return;
        m_Procedure(*this, kDialogMessageCommand, DialogCommand(controlId, notification), 0);
    }
    void Notify(int controlId, int code, int row, int column)
    {
        if (m_Filling > 0 || m_Ended)
            return;
        // Lives on this stack frame, so the procedure may use the pointer only during the call.
        DialogNotification notification;
        notification.controlId = controlId;
        notification.code = code;
        notification.row = row;
        notification.column = column;
        m_Procedure(*this, kDialogMessageNotify, uintptr_t(controlId),
                    intptr_t(reinterpret_cast<uintptr_t>(&notification)));
    }

    static void OnClicked(GtkButton* button, gpointer self)
    {
        static_cast<ConfigDialogWindow*>(self)->Command(ControlOf(button), kButtonClicked);
    }
    // A check box reports like a push button. The toggle has already happened, so IsChecked gives
    // the new state.
    static void OnToggled(GtkToggleButton* check, gpointer self)
    {
        static_cast<ConfigDialogWindow*>(self)->Command(ControlOf(check), kButtonClicked);
    }
    static void OnComboChanged(GtkComboBox* combo, gpointer self)
    {
        static_cast<ConfigDialogWindow*>(self)->Command(ControlOf(combo), kComboSelectionChanged);
    }
    static void OnTabSwitched(GtkNotebook*, GtkWidget*, guint, gpointer self)
    {
        static_cast<ConfigDialogWindow*>(self)->Notify(kTabs, kTabSelectionChanged, -1, -1);
    }
    static void OnRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn* column, gpointer self)
    {
        ConfigDialogWindow* dialog = static_cast<ConfigDialogWindow*>(self);
        // The indices belong to the path and are not freed. The list is flat, so the first one is
        // the row.
        const gint* indices = gtk_tree_path_get_indices(path);
        // Stays -1 when the column is none of ours.
        int columnIndex = -1;
        for (size_t i = 0; i < dialog->m_Columns.size(); ++i)
            if (dialog->m_Columns[i] == column)
                columnIndex = int(i);
        dialog->Notify(kInputList, kListDoubleClick, indices ? indices[0] : -1, columnIndex);
    }
    static gboolean OnClose(GtkWidget*, GdkEvent*, gpointer self)
    {
        ConfigDialogWindow* dialog = static_cast<ConfigDialogWindow*>(self);
        dialog->Command(kDialogResultCancel, kButtonClicked);
        // Closing the window ends the dialog even if the procedure ignores it; the OK and Cancel
        // buttons leave that to the procedure.
        if (!dialog->m_Ended)
            dialog->End(kDialogResultCancel);
        return TRUE;
    }

    ConfigDialogProcedure m_Procedure;
    GtkWidget* m_Notebook = nullptr;
    GtkWidget* m_List = nullptr;
    GtkListStore* m_Store = nullptr;
    GtkWidget* m_Prompt = nullptr;
    guint m_PromptIdle = 0;
    int m_PromptControl = 0;
    // Rows now in the store, the limit for SetListCell and DoubleClickCell.
    int m_Rows = 0;
    std::vector<GtkTreeViewColumn*> m_Columns;
    std::map<int, GtkWidget*> m_Controls;
    std::map<int, GtkWidget*> m_Pages;
    std::map<int, DialogRect> m_Rects;
    int m_Filling = 0;
    bool m_Ended = false;
    int m_Result = kDialogResultCancel;
};

class GtkConfigDialogFrontEnd : public ConfigDialogFrontEnd
{
public:
    int Run(int templateId, ConfigDialogProcedure procedure) override
    {
        if (!GtkUsable())
            return m_Headless.Run(templateId, procedure);
        // The window is built in code, so the template id matters only to the headless run.
        ConfigDialogWindow dialog(procedure);
        return dialog.Run();
    }

private:
    HeadlessConfigDialogFrontEnd m_Headless;
};

// Registered by address, hence static; making them touches no GTK.
GtkDialogPresenter s_DesktopPresenter;
GtkConfigDialogFrontEnd s_DesktopFrontEnd;

} // namespace

bool InstallDesktopDialogs(bool windowless)
{
    // Takes back an earlier installation first, so a refusal below leaves the defaults in place.
    UninstallDesktopDialogs();
    if (s_GtkState == GtkState::Failed)
        return false;
    // Only looks whether a display is named. Opening it waits for the first dialog, and a failure
    // there falls back in GtkUsable.
    const char* display = std::getenv("DISPLAY");
    if (windowless || !display || !*display)
    {
        SayOnce(windowless ? "the run has no window" : "no display is set");
        return false;
    }
    // The caller's thread becomes the one GTK runs on, so the dialogs have to be shown from it.
    s_Owner = std::this_thread::get_id();
    s_Installed = true;
    SetDialogPresenter(&s_DesktopPresenter);
    SetConfigDialogFrontEnd(&s_DesktopFrontEnd);
    return true;
}

void UninstallDesktopDialogs()
{
    // Without an installation of ours, a presenter or front end set by someone else stays in
    // place.
    if (!s_Installed)
        return;
    s_Installed = false;
    SetDialogPresenter(nullptr);
    SetConfigDialogFrontEnd(nullptr);
}

void CloseDesktopDialogDisplay()
{
    UninstallDesktopDialogs();
    // Only the owner thread may touch GTK. Any other caller skips the flush but still ends its use
    // below.
    if (s_GtkState == GtkState::Started && std::this_thread::get_id() == s_Owner)
    {
        Pump();
        // Sends requests still buffered, such as the closing of the last window, which no main
        // loop would send later.
        gdk_display_flush(gdk_display_get_default());
    }
    // GTK cannot be started twice in a process, nor close its default
    // display cleanly: it keeps the connection, unused, until the end.
    s_GtkState = GtkState::Failed;
}

// Tells what the build contains, not whether the dialogs are installed or a display is there.
bool HasDesktopDialogs()
{
    return true;
}

#else

// The same functions without GTK, so callers need no condition of their own; with nothing
// installed, the defaults keep serving the dialogs.
bool InstallDesktopDialogs(bool)
{
    SayOnce("this build has no GTK");
    return false;
}

void UninstallDesktopDialogs() {}

void CloseDesktopDialogDisplay() {}

bool HasDesktopDialogs()
{
    return false;
}

#endif
