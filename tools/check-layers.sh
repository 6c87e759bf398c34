#!/usr/bin/env bash
# Fails when a part of the tree includes or links a part it may not use. The rules are the "may
# use" column of the table under "A map of the code" in CONTRIBUTING.md, read as a list of items
# separated by commas:
#   a part's short name      base, decode, ..., run (src/core/NAME), programs, gui, cli
#   the core                 every part of src/core
#   any part                 every part
#   tests/support            the tests' shared fixtures
#   Qt Core, Qt Gui, ...     a Qt module; a part may also use the modules of the parts it uses
#   nothing                  no sources of its own
# A part may always use itself. Checked: every #include "PART/..." (or <PART/...>) and every
# <Q...> header of a source file, where an include path with ".." fails, and every item of target_link_libraries in a part's CMakeLists.txt
# (digitprep_PART, digitprep_core for the whole core, Qt6::MODULE). Every folder of src/ and of
# src/core/ must have its row.
#   check-layers.sh [ROOT]     ROOT: the tree to check (default: the one holding this script)
set -uo pipefail

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
contributing="$root/CONTRIBUTING.md"
[ -f "$contributing" ] || { echo "check-layers: cannot read $contributing" >&2; exit 2; }

declare -A rule        # folder -> its "may use" text
declare -A partOf      # short name -> folder
declare -A nameOf      # folder -> short name
folders=()
while IFS=$'\t' read -r folder uses; do
    folders+=("$folder")
    rule[$folder]=$uses
    name=${folder#src/core/}
    name=${name#src/}
    partOf[$name]=$folder
    nameOf[$folder]=$name
done < <(awk -F'|' '
    /^## A map of the code/ { inMap = 1; next }
    /^## / { inMap = 0 }
    inMap && /^\| `/ {
        folder = $2; uses = $(NF - 1)
        gsub(/^ *`|` *$/, "", folder); gsub(/^ +| +$/, "", uses)
        print folder "\t" uses
    }' "$contributing")
if [ ${#folders[@]} -eq 0 ]; then
    echo "check-layers: no table under \"A map of the code\" in $contributing" >&2
    exit 2
fi

corePart() { [[ ${nameOf[$1]:-} && $1 == src/core/* ]]; }

failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

for folder in "$root"/src/* "$root"/src/core/*; do
    [ -d "$folder" ] || continue
    relative=${folder#"$root"/}
    [ "$relative" = src/core ] && continue
    [ -n "${rule[$relative]:-}" ] || fail "$relative: no row in CONTRIBUTING.md's table of the code"
done

# The parts and Qt modules each folder may use, as " name name ... " strings.
declare -A allowedParts
declare -A allowedQt
qtModules() {
    case $1 in
    "Qt Core") echo QtCore ;;
    "Qt Gui") echo QtCore QtGui ;;
    "Qt Widgets") echo QtCore QtGui QtWidgets ;;
    "Qt Test") echo QtCore QtTest ;;
    *) return 1 ;;
    esac
}
for folder in "${folders[@]}"; do
    parts=" ${nameOf[$folder]} "
    qt=" "
    IFS=',' read -ra items <<< "${rule[$folder]}"
    for item in "${items[@]}"; do
        item=$(echo "$item" | sed -E 's/^ +| +$//g')
        if [ -n "${partOf[$item]:-}" ]; then
            parts+="$item "
        elif [ "$item" = "the core" ] || [ "$item" = "any part" ]; then
            for other in "${folders[@]}"; do
                if [ "$item" = "any part" ] || corePart "$other"; then
                    parts+="${nameOf[$other]} "
                fi
            done
        elif modules=$(qtModules "$item"); then
            qt+="$modules "
        elif [ "$item" = "tests/support" ] || [ "$item" = nothing ]; then
            :
        else
            fail "CONTRIBUTING.md: the row of $folder: cannot read \"$item\" as a part or Qt module"
        fi
    done
    allowedParts[$folder]=$parts
    allowedQt[$folder]=$qt
done
# A part uses the Qt types of the parts it uses, so their modules are its too.
for folder in "${folders[@]}"; do
    for name in ${allowedParts[$folder]}; do
        allowedQt[$folder]+="${allowedQt[${partOf[$name]}]} "
    done
done

# Sets module to the Qt module whose include folder holds header NAME, or to nothing.
qtInclude=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || true)
[ -d "$qtInclude" ] || qtInclude=/usr/include/$(gcc -print-multiarch 2>/dev/null)/qt6
declare -A moduleOfHeader
findModule() {
    local header=$1 folder
    if [ -z "${moduleOfHeader[$header]+set}" ]; then
        moduleOfHeader[$header]=""
        if [[ $header == Qt*/* ]]; then
            moduleOfHeader[$header]=${header%%/*}
        else
            for folder in "$qtInclude"/Qt*; do
                if [ -f "$folder/$header" ]; then
                    moduleOfHeader[$header]=${folder##*/}
                    break
                fi
            done
        fi
    fi
    module=${moduleOfHeader[$header]}
}

# The row a path belongs to: the longest folder of the table that holds it.
folderOf() {
    local path=$1 best=""
    for folder in "${folders[@]}"; do
        if [[ $path == "$folder"/* ]] && [ ${#folder} -gt ${#best} ]; then
            best=$folder
        fi
    done
    echo "$best"
}

checkUse() { # WHERE FOLDER WHAT NAME: fails unless FOLDER may use part NAME
    local where=$1 folder=$2 what=$3 name=$4
    [[ ${allowedParts[$folder]} == *" $name "* ]] \
        || fail "$where: $what: ${nameOf[$folder]} may not use $name"
}

checkQt() { # WHERE FOLDER WHAT MODULE
    local where=$1 folder=$2 what=$3 module=$4
    [[ ${allowedQt[$folder]} == *" $module "* ]] \
        || fail "$where: $what: ${nameOf[$folder]} may not use ${module/Qt/Qt }"
}

cd "$root" || exit 2
anyInclude='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
while IFS= read -r source; do
    folder=$(folderOf "$source")
    [ -n "$folder" ] || continue
    while IFS=: read -r line text; do
        [[ $text =~ $anyInclude ]] || continue
        header=${BASH_REMATCH[1]}
        first=${header%%/*}
        if [[ /$header/ == */../* ]]; then
            fail "$source:$line: includes $header: a path out of a part's folder hides the part it uses"
        elif [ "$first" != "$header" ] && [ -n "${partOf[$first]:-}" ]; then
            checkUse "$source:$line" "$folder" "includes $header" "$first"
        elif [[ $text == *"<Q"* ]]; then
            findModule "$header"
            [ -n "$module" ] && checkQt "$source:$line" "$folder" "includes <$header>" "$module"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$source")
done < <(find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null | sort)

# The library a link item names: a part's short name, "qt:MODULE", or nothing.
linkedPart() {
    case $1 in
    digitprep_core) echo core ;;
    digitprep_*) echo "${1#digitprep_}" ;;
    Qt6::*) echo "qt:Qt${1#Qt6::}" ;;
    esac
}

while IFS= read -r cmake; do
    folder=$(folderOf "$cmake")
    [ -n "$folder" ] || continue
    # Each call joined onto one line, comments left out.
    while IFS= read -r call; do
        call=${call#*target_link_libraries(}
        for item in ${call%%)*}; do
            part=$(linkedPart "$item")
            case $part in
            "") ;;
            qt:*) checkQt "$cmake" "$folder" "links $item" "${part#qt:}" ;;
            core)
                for other in "${folders[@]}"; do
                    corePart "$other" && checkUse "$cmake" "$folder" "links $item" "${nameOf[$other]}"
                done
                ;;
            *)
                if [ -n "${partOf[$part]:-}" ]; then
                    checkUse "$cmake" "$folder" "links $item" "$part"
                fi
                ;;
            esac
        done
    done < <(sed -E 's/#.*//' "$cmake" | awk '
        /target_link_libraries\(/ { call = ""; open = 1 }
        open { call = call " " $0; if ($0 ~ /\)/) { open = 0; print call } }')
done < <(find src tests bench fuzz tools -name CMakeLists.txt 2>/dev/null | sort)

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures use(s) against CONTRIBUTING.md's table of the code" >&2
    exit 1
fi
echo "check-layers: every include and link keeps to CONTRIBUTING.md's table of the code"
