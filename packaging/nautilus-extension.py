"""Nautilus (GNOME Files) menu items: "Securely delete with quelm", and in
the Trash "Securely empty with quelm".

Loaded by nautilus-python (Debian package python3-nautilus) from
/usr/share/nautilus-python/extensions. The first starts one quelmw --gui
with every selected local item as its own argument, the second quelmw --gui
--trash.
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


def _item(name, texts, activate, *args):
    # texts: (label, tip) in English, then in German.
    label, tip = texts[2:] if _german() else texts[:2]
    item = Nautilus.MenuItem(name=name, label=label, tip=tip, icon="quelm")
    item.connect("activate", activate, *args)
    return item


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
        item = _item(
            "QuelmMenu::SecureDelete",
            ("Securely delete with quelm", "Shows the selection and securely deletes it once confirmed",
             "Mit quelm sicher löschen", "Zeigt die Auswahl an und löscht sie nach Bestätigung sicher"),
            self._activate,
            paths,
        )
        return [item]

    def get_background_items(self, *args):
        # In the Trash itself: "Securely empty with quelm". Nautilus 43 and
        # later pass (folder), older ones (window, folder).
        folder = args[-1]
        location = folder.get_location() if folder is not None else None
        if location is None or location.get_uri().rstrip("/") != "trash:":
            return []
        item = _item(
            "QuelmMenu::EmptyTrash",
            ("Securely empty with quelm", "Shows the trash and securely empties it once confirmed",
             "Mit quelm sicher leeren", "Zeigt den Papierkorb an und leert ihn nach Bestätigung sicher"),
            self._empty_trash,
        )
        return [item]

    @staticmethod
    def _empty_trash(_item):
        GLib.spawn_async(["quelmw", "--gui", "--trash"], flags=GLib.SpawnFlags.SEARCH_PATH)

    @staticmethod
    def _activate(_item, paths):
        # An argument vector, no shell; GLib reaps the child.
        GLib.spawn_async(["quelmw", "--gui", "--"] + paths, flags=GLib.SpawnFlags.SEARCH_PATH)
