#include "desktop/tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "desktop/desktop_errors.hpp"

namespace zolk::desktop {

struct Tray::Parts {
    TrayOptions options;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    bool host_seen = true;  // false once a missing host was reported, so it is reported once until one appears

    void report(std::string const& event, std::string const& detail) const
    {
        if (options.on_event)
            options.on_event(event, detail);
    }
};

namespace {

using Parts = Tray::Parts;

constexpr char const* kWatcherName = "org.kde.StatusNotifierWatcher";

void on_open_activate(GtkMenuItem*, gpointer data)
{
    if (auto const& open = static_cast<Parts*>(data)->options.on_open)
        open();
}

void on_quit_activate(GtkMenuItem*, gpointer data)
{
    if (auto const& quit = static_cast<Parts*>(data)->options.on_quit)
        quit();
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data)
{
    auto& parts = *static_cast<Parts*>(data);
    if (connected != FALSE) {
        parts.host_seen = true;
        parts.report("tray.connected", "");
    } else if (parts.host_seen) {
        parts.host_seen = false;
        parts.report("tray.unavailable", "no tray host");
    }
}

// Whether a tray host (a status-notifier watcher) listens on the session bus; the reason when not.
std::optional<std::string> missing_tray_host()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string reason = "no session bus";
        if (error != nullptr) {
            g_error_free(error);
        }
        return reason;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr)
        return std::string("the session bus did not answer");
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned)
        return std::string("no tray host");
    return std::nullopt;
}

}  // namespace

Tray::Tray(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

Result<std::unique_ptr<Tray>> Tray::build(TrayOptions options)
{
    auto parts = std::make_unique<Parts>();
    parts->options = std::move(options);
    Parts* raw = parts.get();

    parts->menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("Abrir Zolk");
    GtkWidget* quit = gtk_menu_item_new_with_label("Salir de Zolk");
    if (parts->menu == nullptr || open == nullptr || quit == nullptr)
        return std::unexpected(tray_failed());
    gtk_widget_set_name(open, "tray-open");
    gtk_widget_set_name(quit, "tray-quit");
    g_signal_connect(open, "activate", G_CALLBACK(on_open_activate), raw);
    g_signal_connect(quit, "activate", G_CALLBACK(on_quit_activate), raw);
    gtk_menu_shell_append(GTK_MENU_SHELL(parts->menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(parts->menu), quit);
    gtk_widget_show_all(parts->menu);
    g_object_ref_sink(parts->menu);

    if (auto const reason = missing_tray_host()) {
        parts->host_seen = false;
        parts->report("tray.unavailable", *reason);
    }

    parts->indicator = app_indicator_new("zolk", "zolk", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (parts->indicator == nullptr)
        return std::unexpected(tray_failed());
    app_indicator_set_title(parts->indicator, "Zolk");
    app_indicator_set_menu(parts->indicator, GTK_MENU(parts->menu));
    // A tray host that activates the icon without its menu (a middle click where left opens the menu) shows Zolk.
    app_indicator_set_secondary_activate_target(parts->indicator, open);
    app_indicator_set_status(parts->indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_signal_connect(parts->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed),
                     raw);
    return std::unique_ptr<Tray>(new Tray(std::move(parts)));
}

Tray::~Tray()
{
    if (m_parts->indicator != nullptr) {
        g_signal_handlers_disconnect_by_data(m_parts->indicator, m_parts.get());
        app_indicator_set_status(m_parts->indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(m_parts->indicator);
    }
    if (m_parts->menu != nullptr) {
        gtk_widget_destroy(m_parts->menu);
        g_object_unref(m_parts->menu);
    }
}

}  // namespace zolk::desktop
