#!/bin/sh
# Nautilus script: select files and folders, then Scripts > Securely delete
# with quelm. Nautilus passes the selected names as arguments, relative to
# the folder it runs the script in; they are made absolute here because
# the window that collects them may run in another folder.
for item do
  case $item in
    /*) ;;
    *) item=$PWD/$item ;;
  esac
  set -- "$@" "$item"
  shift
done
exec quelmw --gui -- "$@"
