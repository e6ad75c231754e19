# bash completion for quorvane-cli: its subcommands, their options, files for the link list,
# folders for --folder.
_quorvane_cli() {
  local cur prev words cword split
  _init_completion -s || return

  # The subcommand: the first word that is neither an option nor the value of --settings.
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      --settings) ((i++)) ;;
      -*) ;;
      *)
        command="${words[i]}"
        break
        ;;
    esac
  done

  case "$prev" in
    --settings | --cacert | --output | -o)
      _filedir
      return
      ;;
    --folder | -d | --save-pages)
      _filedir -d
      return
      ;;
    --pages | -p)
      mapfile -t COMPREPLY < <(compgen -W '1 2 3 4 5' -- "$cur")
      return
      ;;
    --engine)
      mapfile -t COMPREPLY < <(compgen -W 'Bing Yahoo Yandex DuckDuckGo Ecosia' -- "$cur")
      return
      ;;
    --formats | --timeout | --jobs | -j | --per-host | --max-size | --referer)
      return
      ;;
  esac
  $split && return

  local options
  case "$command" in
    "")
      if [[ "$cur" == -* ]]; then
        options='--settings --help --version'
      else
        options='links download get'
      fi
      ;;
    links) options='--pages --engine --formats --full-page --save-pages --json --origin --output --cacert --help' ;;
    download) options='--folder --timeout --block-html --formats --jobs --per-host --max-size --pictures-only --any-content --referer --fix-extension --skip-existing --no-duplicates --quiet --cacert --help' ;;
    get) options='--pages --engine --formats --full-page --folder --timeout --block-html --jobs --per-host --max-size --pictures-only --any-content --referer --fix-extension --skip-existing --no-duplicates --quiet --cacert --help' ;;
    *) return ;;
  esac
  if [[ -z "$command" || "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [[ "$command" == download ]]; then
    _filedir  # the link list
  fi
}
complete -F _quorvane_cli quorvane-cli
