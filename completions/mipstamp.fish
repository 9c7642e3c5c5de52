# fish completion for mipstamp

# Operands are directories.
complete -c mipstamp -f -a '(__fish_complete_directories (commandline -ct))'

complete -c mipstamp -s Y -l mip16 -d 'Also report the level 16 texels wide of each mip chain'
complete -c mipstamp -s r -l recursive -d 'Descend into subdirectories'
complete -c mipstamp -l follow -d 'With -r, follow links to directories too'
complete -c mipstamp -l format -x -d 'Print the table in this format' \
    -a 'cpp\t"C++ lines, the default" tsv\t"tab-separated values" json\t"one JSON object"'
complete -c mipstamp -s j -l jobs -x -d 'Read and hash with N threads'
complete -c mipstamp -l progress -d 'Show the progress line even when stderr is not a terminal'
complete -c mipstamp -l no-progress -d 'Never show the progress line'
complete -c mipstamp -s c -l check -r -F -d 'Check a table printed earlier (- for standard input)'
complete -c mipstamp -l root -x -a '(__fish_complete_directories (commandline -ct))' \
    -d 'With --check, resolve the directories of the table against DIR'
complete -c mipstamp -l quiet -d 'With --check, print no OK lines'
complete -c mipstamp -l status -d 'With --check, print nothing on stdout'
complete -c mipstamp -l warn -d 'With --check, warn of each line that is not a replacement line'
complete -c mipstamp -l strict -d 'With --check, a line that is not a replacement line is a failure'
complete -c mipstamp -l ignore-missing -d 'With --check, neither print nor count MISSING keys'
complete -c mipstamp -l no-new -d 'With --check, leave out textures the table does not cover'
complete -c mipstamp -l replacements -x -a '(__fish_complete_directories (commandline -ct))' \
    -d 'With --check, also check that each name exists in DIR as an image'
complete -c mipstamp -s h -l help -d 'Print the help text and exit'
complete -c mipstamp -l version -d 'Print the version and exit'
