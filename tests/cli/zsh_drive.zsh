# The offers of zsh's completion for a command line, for shell_completion_test.sh: an
# interactive zsh on a pseudo-terminal, compadd wrapped to write each match to a file.
# Usage: zsh -f zsh_drive.zsh FPATH_DIR OUT LINE
zmodload zsh/zpty
dir=$1 out=$2 line=$3
zpty z zsh -f -i
zpty -w z "fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd () { local -a __m; builtin compadd -O __m \"\$@\"; print -rl -- \$__m >> $out; builtin compadd \"\$@\" }"
zpty -n -w z "$line"$'\t'
# The matches arrive once the completion has run (none at all: after 10 s).
for i in {1..100}; do
  zpty -r -t z chunk 2>/dev/null
  [[ -s $out ]] && break
  sleep 0.1
done
zpty -n -w z $'\x03'
zpty -w z 'print -r -- __done__ >> '$out
for i in {1..50}; do
  zpty -r -t z chunk 2>/dev/null
  grep -q __done__ $out 2>/dev/null && break
  sleep 0.1
done
zpty -d z
