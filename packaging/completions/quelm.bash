# bash completion for quelm and quelmw: the options, then paths.
_quelm() {
    local cur=${COMP_WORDS[COMP_CWORD]} i
    COMPREPLY=()
    # After "--" every word is a path; before it a word starting with "-" is an option.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && break
    done
    if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--gui --dry-run --free-space --trash --json --confirm-plan= --verify -- -h --help -V --version' -- "$cur")
        # The digest follows the "=" at once.
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _quelm quelm quelmw
