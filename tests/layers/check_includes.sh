#!/bin/bash
# Checks every quoted #include of the sources under ROOT (outside tests/,
# build trees and hidden folders) against the table of which folders may
# include which. Prints each include that the table forbids, each folder
# without a rule, each include of a missing file and each exception that no
# longer occurs; exits 1 when there is any. Usage: check_includes.sh ROOT [RULES]
set -u
root=${1%/}
rules=${2:-$(dirname "$0")/include_rules.txt}
declare -A allowed exceptions
while read -r first rest; do
    case $first in
    '' | '#'*) ;;
    exception) exceptions[$rest]=unused ;;
    *) allowed[$first]=" $rest " ;;
    esac
done <"$rules"

# The rule of a folder: its own, or kernels/* for a family folder.
rule_of() {
    if [ -n "${allowed[$1]+set}" ]; then
        echo "$1"
    elif [[ $1 == kernels/* && $1 != kernels/*/* && -n "${allowed[kernels/*]+set}" ]]; then
        echo 'kernels/*'
    fi
}

may_include() { # folder, its rule, the included file's folder
    [ "$1" = "$3" ] && return 0
    [[ ${allowed[$2]} == *" $3 "* ]] && return 0
    [[ ${allowed[$2]} == *' kernels/* '* && "$(rule_of "$3")" == 'kernels/*' ]]
}

failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
declare -A unruled
while IFS= read -r file; do
    file=${file#"$root"/}
    folder=$(dirname "$file")
    rule=$(rule_of "$folder")
    if [ -z "$rule" ]; then
        [ -n "${unruled[$folder]+set}" ] || fail "$folder: no rule in $(basename "$rules")"
        unruled[$folder]=1
        continue
    fi
    while IFS=: read -r line target; do
        if [[ $target != */* ]]; then
            if [ -e "$root/$folder/$target" ]; then target=$folder/$target
            elif [ -e "$root/include/$target" ]; then target=include/$target
            fi
        fi
        if [ ! -e "$root/$target" ]; then
            fail "$file:$line: includes $target, which is not in the tree"
            continue
        fi
        to=$(dirname "$target")
        may_include "$folder" "$rule" "$to" && continue
        if [ -n "${exceptions[$file $target]+set}" ]; then
            exceptions[$file $target]=used
            continue
        fi
        fail "$file:$line: includes $target: $folder may not include $to"
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$file" |
             sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(find "$root" \( -path "$root/tests" -o -path "$root/build*" -o -path "$root/.*" \) -prune -o \
              -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)

for pair in "${!exceptions[@]}"; do
    [ "${exceptions[$pair]}" = used ] || fail "exception no longer occurs: $pair"
done
[ $failures = 0 ] && echo "every include keeps to $(basename "$rules")"
exit $((failures > 0))
