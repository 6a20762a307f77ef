# Adds "Securely delete with quelm" to Thunar's custom actions of the user
# who runs it (~/.config/Thunar/uca.xml). Thunar keeps its custom actions per
# user only, so the package cannot add it for everyone:
#
#     sh /usr/share/quelm/thunar-action.sh
#
# Quit Thunar first (thunar -q): a running Thunar writes its own list back.
# Running it again changes nothing.
set -eu

dir=${XDG_CONFIG_HOME:-$HOME/.config}/Thunar
file=$dir/uca.xml
id=quelm-secure-delete

case ${QUELM_LANG:-${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}} in
  de | de[-_.]* | DE | DE[-_.]*) name="Mit quelm sicher löschen"
    description="Zeigt die Auswahl an und löscht sie nach Bestätigung sicher"
    gone="quelm ist nicht mehr installiert: nichts wurde gelöscht. Diesen Eintrag entfernen: Bearbeiten → Benutzerdefinierte Aktionen konfigurieren…" ;;
  *) name="Securely delete with quelm"
    description="Shows the selection and securely deletes it once confirmed"
    gone="quelm is no longer installed: nothing was deleted. To remove this entry: Edit → Configure custom actions…" ;;
esac

# Thunar puts each path of %F in quotes and splits the command as a shell
# would, without running one: the paths reach sh as its arguments, never as
# shell text. Once quelm is removed (the action stays in the user's file),
# the action deletes nothing and says so, in a dialog where it can.
command="sh -c 'if command -v quelmw >/dev/null 2>&1; then exec quelmw --gui -- \"\$@\"; fi; \
echo \"\$0\" >&2; zenity --error --text=\"\$0\" 2>/dev/null || notify-send quelm \"\$0\" 2>/dev/null || \
xmessage -center \"\$0\" 2>/dev/null; exit 1' '$gone' %F"
command=$(printf '%s' "$command" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g')

action="<action>
	<icon>quelm</icon>
	<name>$name</name>
	<submenu></submenu>
	<unique-id>$id</unique-id>
	<command>$command</command>
	<description>$description</description>
	<range>*</range>
	<patterns>*</patterns>
	<directories/>
	<audio-files/>
	<image-files/>
	<other-files/>
	<text-files/>
	<video-files/>
</action>"

mkdir -p -- "$dir"
if [ ! -s "$file" ]; then
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n%s\n</actions>\n' "$action" >"$file"
  echo "thunar-action: added to $file"
  exit 0
fi
if grep -q "<unique-id>$id</unique-id>" "$file"; then
  echo "thunar-action: $file has it already"
  exit 0
fi
grep -q '</actions>' "$file" || { echo "thunar-action: $file has no </actions>; left as it is" >&2; exit 1; }
# The new action goes before the last </actions>; the rest stays as it was.
tmp=$file.quelm-new
ACTION=$action awk '
  BEGIN { action = ENVIRON["ACTION"] }
  { lines[NR] = $0 }
  /<\/actions>/ { last = NR }
  END {
    for (i = 1; i <= NR; i++) {
      if (i == last) {
        n = index(lines[i], "</actions>")
        if (n > 1) print substr(lines[i], 1, n - 1)
        print action
        print substr(lines[i], n)
      } else {
        print lines[i]
      }
    }
  }' "$file" >"$tmp"
mv -f -- "$tmp" "$file"
echo "thunar-action: added to $file"
