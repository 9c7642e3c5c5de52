# The packages, the man page and the shell completions.
