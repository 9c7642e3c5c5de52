# fish completion for mipstamp

# The directories that complete the value in the current token: the whole
# token, or what follows its "=" (fish puts "--root=" back itself).
function __mipstamp_directories
    __fish_complete_directories (string replace -r -- '^--[^=]*=' '' (commandline -ct))
end

# The value in the token of -c (-cta, -rcta; the letters before it take no
# value, so none is -j): the files that complete it, after those letters.
function __mipstamp_attached_value
    string match -rq -- '^(?<letters>-[^-cj]*c)(?<value>.+)$' (commandline -ct); or return
    for candidate in (__fish_complete_path $value)
        printf '%s%s\n' $letters $candidate
    end
end

# Operands are directories.
complete -c mipstamp -f -a '(__mipstamp_directories)'
complete -c mipstamp -f -n '__mipstamp_attached_value >/dev/null' -a '(__mipstamp_attached_value)'

complete -c mipstamp -s Y -l mip16 -d 'Also report the level 16 texels wide of each mip chain'
complete -c mipstamp -s r -l recursive -d 'Descend into subdirectories'
complete -c mipstamp -l follow -d 'With -r, follow links to directories too'
complete -c mipstamp -l format -x -d 'Print the table in this format' \
    -a 'cpp\t"C++ lines, the default" tsv\t"tab-separated values" json\t"one JSON object"'
complete -c mipstamp -s j -l jobs -x -d 'Read and hash with N threads'
complete -c mipstamp -l progress -d 'Show the progress line even when stderr is not a terminal'
complete -c mipstamp -l no-progress -d 'Never show the progress line'
# Not while the token holds -c's value, which fish would complete as nothing:
# __mipstamp_attached_value does.
complete -c mipstamp -s c -l check -r -F -n 'not string match -rq -- "^-[^-cj]*c." (commandline -ct)' \
    -d 'Check a table printed earlier (- for standard input)'
complete -c mipstamp -l root -x -a '(__mipstamp_directories)' \
    -d 'With --check, resolve the directories of the table against DIR'
complete -c mipstamp -s q -l quiet -d 'Leave out warnings; with --check, print no OK lines'
complete -c mipstamp -l status -d 'With --check, print nothing on stdout'
complete -c mipstamp -l warn -d 'With --check, warn of each line like a replacement line that is not one'
complete -c mipstamp -l strict -d 'With --check, fail on a line like a replacement line that is not one'
complete -c mipstamp -l ignore-missing -d 'With --check, neither print nor count MISSING keys'
complete -c mipstamp -l no-new -d 'With --check, leave out textures the table does not cover'
complete -c mipstamp -l replacements -x -a '(__mipstamp_directories)' \
    -d 'With --check, also check that each name exists in DIR as an image'
complete -c mipstamp -l update -d 'With --check, mend the table in place'
complete -c mipstamp -l dry-run -d 'With --update, print the change as a unified diff and change nothing'
complete -c mipstamp -l prune -d 'With --update, remove the lines of MISSING keys'
complete -c mipstamp -l rename -d 'With --update, give MOVED keys their new name and directory'
complete -c mipstamp -s h -l help -d 'Print the help text and exit'
complete -c mipstamp -l version -d 'Print the version and exit'
