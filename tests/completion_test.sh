#!/usr/bin/env bash
# The bash completion of each program, called as bash calls it: the line's
# words in COMP_WORDS, the cursor's word in COMP_CWORD, and the completion
# function of `complete -p`. For each program, every option its --help
# prints must be offered, and a table of command lines says what each
# offers (options, the fixed sets of values, file names by what the word
# takes).
# Arguments: the source directory, the build directory (which holds the
# programs), then the programs. A program is added with its completion file
# in completion/, its name in the CMake list, and its lines in the table.
set -uo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
shift 2

# Outside CI a machine without bash-completion skips; CI has it.
main_script=/usr/share/bash-completion/bash_completion
if [[ ! -r $main_script ]]; then
  if [[ -n ${SONGENTRY_CI-} ]]; then
    echo "completion test: $main_script is missing" >&2
    exit 1
  fi
  echo "completion test: skipped: bash-completion is not installed" \
    "($main_script is missing; apt install bash-completion)"
  exit 77
fi

# command line | what it offers, sorted (LC_ALL=C), blank-separated.
# The cursor is at the end of the line; a line ending in a blank completes
# an empty word. The files of the folder are those made below.
cases=(
  'songentry -|--help --version -h'
  'songentry --v|--version'
  'songentry |'
  'songentry -- -|'

  'songplay -|--device --help --key --letters --map --octave --tempo --transpose --unit --unknown --version --voice -h'
  'songplay --letters |absolute key'
  'songplay --voice |plucked sine'
  'songplay --voice=p|plucked'
  'songplay --unknown s|skip'
  'songplay --tempo |'
  'songplay |-x.dat NOTES.DAT SONG1.DAT old.dat sub'
  'songplay -- -|-x.dat'

  'songlist -|--count --csv --help --version -h'
  'songlist --c|--count --csv'
  'songlist |-x.dat NOTES.DAT SONG1.DAT old.dat sub'
  'songlist --csv S|SONG1.DAT'
  'songlist sub/|sub/inner.dat'
  'songlist -- -|-x.dat'

  'songexport -|--help --instrument --key --label --letters --map --max-seconds --meter --octave --pickup --quality --rate --tempo --title --transpose --unit --unknown --version --voice -h -o -t'
  'songexport --letters=k|key'
  'songexport --key F|F F# F#m Fm'
  'songexport --label=|letter pitch'
  'songexport --meter 6|6/8'
  'songexport --transpose |'
  'songexport --u|--unit --unknown'
  'songexport -t |abc flac midi mp3 musicxml ogg svg wav'
  'songexport -t m|midi mp3 musicxml'
  'songexport --unit |beats ms'
  'songexport --unit=|beats ms'
  'songexport --unit=m|ms'
  'songexport --unknown |error rest skip'
  'songexport --unknown=s|skip'
  'songexport --octave |-1 0 1 2 3 4 5 6 7'
  'songexport --tempo |'
  'songexport --map |'
  'songexport --rate=|'
  'songexport -o |TUNE.WAV a.flac b.abc c.svg d.midi e.ogg f.musicxml sub tune.mid'
  'songexport -o t|tune.mid'
  'songexport -t wav -o out.wav |-x.dat NOTES.DAT SONG1.DAT old.dat sub'
  'songexport -- -|-x.dat'
  'songexport -- -o |-x.dat NOTES.DAT SONG1.DAT old.dat sub'

  'songimport -|--abc --append --channel --csv --force --help --instrument --keep-gaps --key --label --letters --map --meter --midi --octave --pickup --quantize --quantize= --replace --rest-letter --title --track --tune --unit --unknown --version -h -o'
  'songimport --tune |'
  'songimport --key B|B Bb Bbm Bm'
  'songimport --unknown |error nearest rest'
  'songimport --unit=|beats ms'
  'songimport --channel 1|1 10 11 12 13 14 15 16'
  'songimport --track |'
  'songimport --midi --map X=C#4 t|tune.mid'
  'songimport --replace -o |-x.dat NOTES.DAT SONG1.DAT old.dat sub'
  'songimport n|notes.txt'
  'songimport --csv -o new.dat |-x.dat NOTES.DAT SONG1.DAT TUNE.WAV a.flac b.abc c.svg d.midi e.ogg f.musicxml notes.txt old.dat sub tune.mid'
  'songimport -- -|-x.dat'

  'songedit -|--force --header --help --version -h'
  'songedit --force |-x.dat NOTES.DAT SONG1.DAT old.dat sub'
  'songedit -- -|-x.dat'

  'songview -|--help --instrument --key --label --letters --map --meter --octave --open --pickup --port --tempo --title --transpose --unit --unknown --version -h'
  'songview --o|--octave --open'
  'songview --port |'
  'songview --letters |absolute key'
  'songview --label=|letter pitch'
  'songview --open |-x.dat NOTES.DAT SONG1.DAT old.dat sub'
  'songview -- -|-x.dat'
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch SONG1.DAT old.dat NOTES.DAT notes.txt tune.mid TUNE.WAV a.flac b.abc \
  c.svg d.midi e.ogg f.musicxml ./-x.dat
mkdir sub && touch sub/inner.dat sub/inner.txt

failures=0
fail() {
  echo "completion test: $*" >&2
  failures=$((failures + 1))
}

# The completion of one program, in a bash of its own: reads command
# lines on standard input, one a line, and prints what each offers on one
# line, sorted.
complete_lines() {
  local program=$1
  bash -c '
    source "$1" || exit 1
    source "$2" || exit 1
    registered=$(complete -p "$3" 2>/dev/null) || { echo "no completion"; exit 1; }
    function=${registered#*-F }
    function=${function%% *}
    while IFS= read -r line; do
      # The words as bash splits them: at blanks, and "=" a word of its own.
      read -ra blank_words <<<"$line"
      [[ $line == *" " ]] && blank_words+=("")
      COMP_WORDS=()
      for word in "${blank_words[@]}"; do
        if [[ $word == --*=* ]]; then
          COMP_WORDS+=("${word%%=*}" "=")
          [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
        else
          COMP_WORDS+=("$word")
        fi
      done
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$line
      COMP_POINT=${#line}
      COMPREPLY=()
      "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
      printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
    done
  ' bash "$main_script" "$source_dir/completion/$program" "$program"
}

for program in "$@"; do
  if [[ ! -r $source_dir/completion/$program ]]; then
    fail "$program has no completion file completion/$program"
    continue
  fi

  # Every option that --help names ("-o", "--tempo"; not "--" alone).
  help=$("$build/$program" --help) || fail "$program --help failed"
  mapfile -t options < <(grep -oE '(^|[][ |])--?[a-z][a-z-]*' <<<"$help" |
    sed 's/^[][ |]//' | sort -u)
  offered=" $(complete_lines "$program" <<<"$program -") "
  for option in "${options[@]}"; do
    [[ $offered == *" $option "* ]] ||
      fail "$program: --help names $option, which the completion does not offer"
  done

  lines=() expected=()
  for case in "${cases[@]}"; do
    line=${case%%|*}
    [[ $line == "$program "* ]] || continue
    lines+=("$line")
    expected+=("${case#*|}")
  done
  [[ ${#lines[@]} -gt 0 ]] || fail "$program has no command lines in the table"
  mapfile -t got < <(printf '%s\n' "${lines[@]}" | complete_lines "$program")
  for i in "${!lines[@]}"; do
    [[ ${got[i]-} == "${expected[i]}" ]] ||
      fail "'${lines[i]}' offered '${got[i]-}', expected '${expected[i]}'"
  done
done

[[ $failures -eq 0 ]] || exit 1
echo "completed $# programs' command lines as expected"
