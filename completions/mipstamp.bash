# bash completion for mipstamp

# Every option, as it is offered: a long option that takes a value ends in "=".
_mipstamp_options=(-Y --mip16 -r --recursive --follow --format= -j --jobs= --progress --no-progress
    -c --check= --root= -q --quiet --status --warn --strict --ignore-missing --no-new --replacements=
    --update --dry-run --prune --rename -h --help --version)

# Prints the long option that WORD (--name, no value) names, whole or as an
# unambiguous prefix; prints nothing when it names none or several.
_mipstamp_long_option() {
    local word=$1 option found=
    for option in "${_mipstamp_options[@]%=}"; do
        [[ $option == --* ]] || continue
        if [[ $option == "$word" ]]; then
            printf '%s\n' "$option"
            return
        fi
        if [[ $option == "$word"* ]]; then
            [[ -n $found ]] && return
            found=$option
        fi
    done
    [[ -n $found ]] && printf '%s\n' "$found"
}

# Fills COMPREPLY with the values OPTION takes that begin with CUR, each after
# PREFIX (--check=, -rc) when the value is part of the option's word.
_mipstamp_values() {
    local option=$1 cur=$2 prefix=$3 value
    local -a values=()
    case $option in
        --format) mapfile -t values < <(compgen -W 'cpp tsv json' -- "$cur") ;;
        --check) mapfile -t values < <(compgen -f -- "$cur") ;;
        --root | --replacements) mapfile -t values < <(compgen -d -- "$cur") ;;
        *) ;;  # --jobs: a number
    esac
    if [[ -z $prefix && $option != --format && $option != --jobs ]]; then compopt -o filenames 2>/dev/null; fi
    COMPREPLY=()
    for value in "${values[@]}"; do
        # After a prefix bash can't treat the word as a path: a directory gets its
        # slash here, and the word is left open for what lies below it.
        if [[ -n $prefix && -d $value && $option != --format ]]; then
            value+=/
            compopt -o nospace 2>/dev/null
        fi
        COMPREPLY+=("$prefix$value")
    done
}

# The option that takes the rest of WORD (-cta, -rj4) as its value, then the
# letters before the value, then the value, one a line; nothing when no
# letter of WORD takes a value or nothing follows it.
_mipstamp_attached_value() {
    local letters=${1#-} i
    for ((i = 0; i < ${#letters} - 1; i++)); do
        case ${letters:i:1} in
            c) printf '%s\n' --check "-${letters:0:i+1}" "${letters:i+1}" && return ;;
            j) printf '%s\n' --jobs "-${letters:0:i+1}" "${letters:i+1}" && return ;;
        esac
    done
}

_mipstamp() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev='' before='' option i
    ((COMP_CWORD >= 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}

    # After "--" every word is a directory.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
        fi
    done

    # --option=value, which bash splits into "--option" "=" "value" when '=' breaks words.
    if [[ $cur == = && $prev == --?* ]]; then
        option=$(_mipstamp_long_option "$prev")
        [[ -n $option ]] && _mipstamp_values "$option" "" ""
        return
    fi
    if [[ $prev == = && $before == --?* ]]; then
        option=$(_mipstamp_long_option "$before")
        [[ -n $option ]] && _mipstamp_values "$option" "$cur" ""
        return
    fi
    if [[ $cur == --?*=* ]]; then
        option=$(_mipstamp_long_option "${cur%%=*}")
        [[ -n $option ]] && _mipstamp_values "$option" "${cur#*=}" "${cur%%=*}="
        return
    fi

    # An option whose value is the next word: --format cpp, --form cpp, -c TABLE, -rc TABLE.
    option=
    if [[ $prev == --?* && $prev != *=* ]]; then
        option=$(_mipstamp_long_option "$prev")
    elif [[ $prev == -[!-]* ]]; then
        # Grouped short options: the first that takes a value takes the rest of the word.
        local letters=${prev#-}
        for ((i = 0; i < ${#letters}; i++)); do
            if [[ ${letters:i:1} == [jc] ]]; then
                if ((i == ${#letters} - 1)); then
                    [[ ${letters:i:1} == j ]] && option=--jobs || option=--check
                fi
                break
            fi
        done
    fi
    case $option in
        --format | --jobs | --check | --root | --replacements)
            _mipstamp_values "$option" "$cur" ""
            return
            ;;
    esac

    # A value in the word of a short option: -cta, -rcta.
    if [[ $cur == -[!-]?* ]]; then
        local -a attached
        mapfile -t attached < <(_mipstamp_attached_value "$cur")
        if ((${#attached[@]} == 3)); then
            _mipstamp_values "${attached[0]}" "${attached[2]}" "${attached[1]}"
            return
        fi
    fi

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${_mipstamp_options[*]}" -- "$cur")
        # An option that takes a value is completed up to its "=", the value to follow.
        if [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]]; then compopt -o nospace 2>/dev/null; fi
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _mipstamp mipstamp
