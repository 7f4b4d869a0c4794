/* The floor of the idle benchmark: the least a player built like ours (a GTK window, one WebKitGTK
 * view of a page, an idle mpv embedded in a child window) holds in memory. One window, one view
 * with the player's engine settings, a blank dark page, and mpv started with the arguments given
 * after "--" (the bench passes the player's own; "{wid}" becomes the video window). Prints
 * "ready" once the page has loaded and mpv runs. */
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>
#include <string.h>

static char** mpv_argv;

static void start_mpv(GtkWidget* video)
{
    char wid[32];
    g_snprintf(wid, sizeof wid, "%lu", (unsigned long)GDK_WINDOW_XID(gtk_widget_get_window(video)));
    GPtrArray* args = g_ptr_array_new_with_free_func(g_free);
    for (char** a = mpv_argv; *a; ++a) {
        char* at = strstr(*a, "{wid}");
        g_ptr_array_add(args, at ? g_strdup_printf("%.*s%s%s", (int)(at - *a), *a, wid, at + 5) : g_strdup(*a));
    }
    g_ptr_array_add(args, NULL);
    GError* error = NULL;
    if (!g_spawn_async(NULL, (char**)args->pdata, NULL, G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD, NULL, NULL, NULL, &error)) {
        g_printerr("mpv: %s\n", error->message);
        exit(1);
    }
    g_ptr_array_free(args, TRUE);
}

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer video)
{
    (void)view;
    if (event != WEBKIT_LOAD_FINISHED) return;
    start_mpv(GTK_WIDGET(video));
    g_print("ready\n");
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    int sep = 1;
    while (sep < argc && strcmp(argv[sep], "--") != 0) ++sep;
    if (sep + 1 >= argc) {
        g_printerr("usage: floor -- mpv [arguments with {wid}]\n");
        return 2;
    }
    mpv_argv = argv + sep + 1;

    webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* video = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(overlay), video);
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_widget_realize(video);
    gdk_window_ensure_native(gtk_widget_get_window(video));
    g_signal_connect(view, "load-changed", G_CALLBACK(loaded), video);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><body style=\"background:#0b0d12\"></body>", "about:blank");
    gtk_main();
    return 0;
}
