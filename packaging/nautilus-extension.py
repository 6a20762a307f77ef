"""Nautilus (GNOME Files) menu item: "Securely delete with quelm".

Loaded by nautilus-python (Debian package python3-nautilus) from
/usr/share/nautilus-python/extensions. The item starts one quelmw --gui
with every selected local item as its own argument.
"""
import os

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GLib, GObject, Nautilus  # noqa: E402


def _german():
    # As quelm decides: QUELM_LANG, else the first of LC_ALL, LC_MESSAGES, LANG.
    setting = os.environ.get("QUELM_LANG")
    if setting is None:
        setting = next((os.environ[n] for n in ("LC_ALL", "LC_MESSAGES", "LANG") if os.environ.get(n)), "")
    setting = setting.strip().strip('"').lower()
    return setting == "de" or (setting[:2] == "de" and setting[2:3] in ("-", "_", "."))


class QuelmMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        # Nautilus 43 and later pass (files), older ones (window, files).
        files = args[-1]
        paths = []
        for info in files:
            location = info.get_location()
            path = location.get_path() if location is not None else None
            # Items without a local path (remote places) would reach quelm
            # as a copy: no item for them.
            if path is None:
                return []
            paths.append(path)
        if not paths:
            return []
        german = _german()
        item = Nautilus.MenuItem(
            name="QuelmMenu::SecureDelete",
            label="Mit quelm sicher löschen" if german else "Securely delete with quelm",
            tip="Zeigt die Auswahl an und löscht sie nach Bestätigung sicher"
            if german
            else "Shows the selection and securely deletes it once confirmed",
            icon="quelm",
        )
        item.connect("activate", self._activate, paths)
        return [item]

    def get_background_items(self, *args):
        return []

    @staticmethod
    def _activate(_item, paths):
        # An argument vector, no shell; GLib reaps the child.
        GLib.spawn_async(["quelmw", "--gui", "--"] + paths, flags=GLib.SpawnFlags.SEARCH_PATH)
