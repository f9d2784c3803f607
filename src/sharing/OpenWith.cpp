/*
 * Lists and starts desktop programs through GIO application info. ProgramsForType asks GIO for the
 * programs registered for a content type, keeps the ones meant for menus, and moves the type's
 * default to the front. OpenWithProgram looks a program up by its desktop ID and launches it with
 * one file. TObjectPtr releases every GObject reference these functions own.
 */
#include "sharing/OpenWith.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace qvl {

namespace {

struct TObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using TObjectPtr = std::unique_ptr<T, TObjectUnref>;

std::string IconNameOf(GAppInfo* info) {
  GIcon* icon = g_app_info_get_icon(info);  // owned by `info`
  if (icon == nullptr || !G_IS_THEMED_ICON(icon)) return {};
  const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
  return names != nullptr && names[0] != nullptr ? names[0] : "";
}

}  // namespace

std::vector<TOpenWithProgram> ProgramsForType(const std::string& contentType) {
  // The default is looked up only to compare IDs. `defaultID` points into it, so `fallback` must
  // stay alive until the loop ends.
  TObjectPtr<GAppInfo> fallback(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
  const char* defaultID = fallback ? g_app_info_get_id(fallback.get()) : nullptr;
  std::vector<TOpenWithProgram> programs;
  GList* all = g_app_info_get_all_for_type(contentType.c_str());
  for (GList* item = all; item != nullptr; item = item->next) {
    GAppInfo* info = G_APP_INFO(item->data);
    const char* id = g_app_info_get_id(info);
    if (id == nullptr || !g_app_info_should_show(info)) continue;
    TOpenWithProgram program;
    program.ID = id;
    program.Name = g_app_info_get_display_name(info);
    program.IconName = IconNameOf(info);
    program.IsDefault = defaultID != nullptr && program.ID == defaultID;
    programs.push_back(std::move(program));
  }
  g_list_free_full(all, g_object_unref);
  // The partition is stable, so the non-default programs keep GIO's order behind the default.
  std::stable_partition(programs.begin(), programs.end(),
                        [](const TOpenWithProgram& program) { return program.IsDefault; });
  return programs;
}

bool OpenWithProgram(const std::string& id, const std::string& filePath, std::string& error) {
  TObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
  if (!info) {
    error = "No program " + id + " is installed.";
    return false;
  }
  TObjectPtr<GFile> file(g_file_new_for_path(filePath.c_str()));
  // This is a one-element list on the stack that holds no reference of its own; `file` keeps the
  // GFile alive through the launch.
  GList files{file.get(), nullptr, nullptr};
  GError* failure = nullptr;
  if (!g_app_info_launch(G_APP_INFO(info.get()), &files, nullptr, &failure)) {
    error = failure != nullptr ? failure->message : "The program could not be started.";
    g_clear_error(&failure);
    return false;
  }
  return true;
}

}  // namespace qvl
