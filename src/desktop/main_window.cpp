#include "desktop/main_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/desktop_errors.hpp"

namespace zolk::desktop {

struct MainWindow::Widgets {
    MainWindowOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentFilterStore* filter_store = nullptr;
    bool page_requested = false;
    bool load_failed = false;  // the load under way failed; its end is then no page load
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // false once the window is gone

    void report(std::string const& event, std::string const& detail) const
    {
        if (options.on_event)
            options.on_event(event, detail);
    }

    void load_page()
    {
        if (page_requested)
            return;
        page_requested = true;
        webkit_web_view_load_uri(view, options.address.c_str());
    }
};

namespace {

using Widgets = MainWindow::Widgets;

// Closing the main window hides it: the tray, the local server and the engine keep running.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer)
{
    gtk_widget_hide(window);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data)
{
    auto& widgets = *static_cast<Widgets*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string const address = uri == nullptr ? std::string{} : std::string(uri);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        if (widgets.options.on_new_window_request)
            widgets.options.on_new_window_request(address);
        return TRUE;
    }
    if (main_window_navigation_allowed(address, widgets.options.port)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
        widgets.report("window.navigation_refused", address);
    }
    return TRUE;
}

// No web view is ever made for the page: a window it asks for does not exist.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& widgets = *static_cast<Widgets*>(data);
    if (event == WEBKIT_LOAD_STARTED)
        widgets.load_failed = false;
    if (event != WEBKIT_LOAD_FINISHED || widgets.load_failed)
        return;
    char const* uri = webkit_web_view_get_uri(view);
    widgets.report("window.loaded", uri == nullptr ? "" : uri);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    std::string detail = uri == nullptr ? std::string{} : std::string(uri);
    if (error != nullptr && error->message != nullptr)
        detail += std::string(": ") + error->message;
    auto& widgets = *static_cast<Widgets*>(data);
    widgets.load_failed = true;
    widgets.report("window.load_failed", detail);
    // Handled here: no error page of the web engine replaces the page (its load would read as a page load).
    return TRUE;
}

// The window a filter save was started for, and whether it still exists when the save ends.
struct FilterSave {
    Widgets* widgets;
    std::shared_ptr<bool> alive;
};

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<FilterSave> const save(static_cast<FilterSave*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (!*save->alive) {
        if (filter != nullptr)
            webkit_user_content_filter_unref(filter);
        if (error != nullptr)
            g_error_free(error);
        return;
    }
    auto& widgets = *save->widgets;
    if (filter == nullptr) {
        // The navigation rule still holds, and the local guard's policy limits what the page may load.
        widgets.report("window.filter_failed", error != nullptr && error->message ? error->message : "");
        if (error != nullptr)
            g_error_free(error);
    } else {
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(widgets.view), filter);
        webkit_user_content_filter_unref(filter);
    }
    widgets.load_page();
}

WebKitSettings* locked_down_settings()
{
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    return settings;
}

void paint_background(GtkWidget* window)
{
    GtkCssProvider* provider = gtk_css_provider_new();
    std::string const css = "window { background-color: rgb(" + std::to_string(kMainWindowBackground.red) + "," +
                            std::to_string(kMainWindowBackground.green) + "," +
                            std::to_string(kMainWindowBackground.blue) + "); }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<Widgets> widgets) : m_widgets(std::move(widgets)) {}

Result<std::unique_ptr<MainWindow>> MainWindow::build(MainWindowOptions options)
{
    auto widgets = std::make_unique<Widgets>();
    widgets->options = std::move(options);
    auto const& opts = widgets->options;

    std::error_code ignored;
    std::filesystem::create_directories(opts.data_folder, ignored);
    std::string const data_dir = (opts.data_folder / "data").string();
    std::string const cache_dir = (opts.data_folder / "cache").string();
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = locked_down_settings();
    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, "settings", settings,
                                                     nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    if (view_widget == nullptr)
        return std::unexpected(window_failed());
    widgets->view = WEBKIT_WEB_VIEW(view_widget);

    GdkRGBA const background{kMainWindowBackground.red / 255.0, kMainWindowBackground.green / 255.0,
                             kMainWindowBackground.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(widgets->view, &background);

    widgets->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widgets->window);
    gtk_window_set_title(window, opts.title.c_str());
    gtk_window_set_role(window, std::string(kMainWindowLabel).c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, static_cast<int>(opts.placement.width),
                                static_cast<int>(opts.placement.height));
    GdkGeometry minimum{};
    minimum.min_width = kMinimumWindowWidth;
    minimum.min_height = kMinimumWindowHeight;
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    if (opts.placement.x && opts.placement.y)
        gtk_window_move(window, static_cast<int>(*opts.placement.x), static_cast<int>(*opts.placement.y));
    paint_background(widgets->window);
    gtk_container_add(GTK_CONTAINER(widgets->window), view_widget);

    Widgets* raw = widgets.get();
    g_signal_connect(widgets->window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(widgets->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(widgets->view, "create", G_CALLBACK(on_create), raw);
    g_signal_connect(widgets->view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(widgets->view, "load-failed", G_CALLBACK(on_load_failed), raw);
    gtk_widget_show_all(widgets->window);

    // The page loads once the content rules are in place.
    std::string const filter_dir = (opts.data_folder / "content-filters").string();
    widgets->filter_store = webkit_user_content_filter_store_new(filter_dir.c_str());
    std::string const rules = main_window_content_rules(opts.port);
    GBytes* rule_bytes = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(widgets->filter_store, "zolk-main-window", rule_bytes, nullptr,
                                          on_filter_saved, new FilterSave{raw, raw->alive});
    g_bytes_unref(rule_bytes);
    return std::unique_ptr<MainWindow>(new MainWindow(std::move(widgets)));
}

MainWindow::~MainWindow()
{
    if (!m_widgets)
        return;
    *m_widgets->alive = false;
    g_signal_handlers_disconnect_by_data(m_widgets->view, m_widgets.get());
    g_signal_handlers_disconnect_by_data(m_widgets->window, m_widgets.get());
    gtk_widget_destroy(m_widgets->window);
    if (m_widgets->filter_store != nullptr)
        g_object_unref(m_widgets->filter_store);
}

void MainWindow::show()
{
    GtkWindow* window = GTK_WINDOW(m_widgets->window);
    gtk_window_deiconify(window);
    gtk_widget_show(m_widgets->window);
    gtk_window_present(window);
}

void MainWindow::hide() { gtk_widget_hide(m_widgets->window); }

bool MainWindow::set_zoom(double factor)
{
    webkit_web_view_set_zoom_level(m_widgets->view, factor);
    return true;
}

void MainWindow::evaluate(std::string const& script)
{
    webkit_web_view_evaluate_javascript(m_widgets->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

MainWindowSnapshot MainWindow::snapshot() const
{
    GtkWindow* window = GTK_WINDOW(m_widgets->window);
    MainWindowSnapshot out;
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    out.width = width;
    out.height = height;
    out.scale = gtk_widget_get_scale_factor(m_widgets->window);
    out.maximized = gtk_window_is_maximized(window) != FALSE;
    GdkWindow* native = gtk_widget_get_window(m_widgets->window);
    out.minimized = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    out.decorated = gtk_window_get_decorated(window) != FALSE;
    return out;
}

bool MainWindow::visible() const { return gtk_widget_get_visible(m_widgets->window) != FALSE; }

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(m_widgets->window)); }

void MainWindow::toggle_maximize()
{
    GtkWindow* window = GTK_WINDOW(m_widgets->window);
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
}

void MainWindow::begin_drag()
{
    GdkWindow* native = gtk_widget_get_window(m_widgets->window);
    if (native == nullptr)
        return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native));
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (pointer == nullptr)
        return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(m_widgets->window), 1, x, y, GDK_CURRENT_TIME);
}

void MainWindow::reload() { webkit_web_view_reload(m_widgets->view); }

std::optional<CapturedPixels> MainWindow::capture() const
{
    GdkWindow* native = gtk_widget_get_window(m_widgets->window);
    if (native == nullptr || !gtk_widget_get_visible(m_widgets->window))
        return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(native, &x, &y);
    int const width = gdk_window_get_width(native);
    int const height = gdk_window_get_height(native);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // The screen itself, so whatever lies over the window shows as the person sees it.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (pixbuf == nullptr)
        return std::nullopt;
    int const channels = gdk_pixbuf_get_n_channels(pixbuf);
    int const stride = gdk_pixbuf_get_rowstride(pixbuf);
    int const out_width = gdk_pixbuf_get_width(pixbuf);
    int const out_height = gdk_pixbuf_get_height(pixbuf);
    guchar const* pixels = gdk_pixbuf_read_pixels(pixbuf);
    CapturedPixels out{static_cast<std::uint32_t>(out_width), static_cast<std::uint32_t>(out_height), {}};
    out.rgba.reserve(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(out_height) * 4);
    for (int row = 0; row < out_height; ++row) {
        guchar const* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
        for (int column = 0; column < out_width; ++column) {
            guchar const* pixel = line + static_cast<std::ptrdiff_t>(column) * channels;
            out.rgba.insert(out.rgba.end(), {pixel[0], pixel[1], pixel[2], 255});
        }
    }
    g_object_unref(pixbuf);
    return out;
}

}  // namespace zolk::desktop
