# bash completion for mipstamp

# Prints the long option that WORD (--name, no value) names, whole or as an
# unambiguous prefix; prints nothing when it names none or several.
_mipstamp_long_option() {
    local word=$1 option found=
    for option in --mip16 --recursive --follow --format --jobs --progress --no-progress --check \
        --root --quiet --status --warn --strict --ignore-missing --no-new --replacements --help \
        --version; do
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

# Fills COMPREPLY with the values OPTION takes that begin with CUR, each after PREFIX.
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
    for value in "${values[@]}"; do COMPREPLY+=("$prefix$value"); done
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

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-Y --mip16 -r --recursive --follow --format --jobs -j
            --progress --no-progress -c --check --root --quiet --status --warn --strict
            --ignore-missing --no-new --replacements -h --help --version' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _mipstamp mipstamp
