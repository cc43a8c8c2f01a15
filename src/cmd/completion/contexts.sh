    local file="$HOME/.config/qv/config.yaml" line name in_contexts=0 q="'" dq='"' bs='\'
    [[ -r $file ]] || return 0
    while IFS= read -r line || [[ -n $line ]]; do
        line="${line%$'\r'}"
        case "$line" in
            contexts:*) in_contexts=1; continue ;;
            '' | ' '* | $'\t'* | '-'* | '#'*) ;;
            *) in_contexts=0; continue ;;
        esac
        (( in_contexts )) || continue
        line="${line#"${line%%[![:space:]]*}"}"
        case "$line" in
            '- name:'*) name="${line#- name:}" ;;
            'name:'*) name="${line#name:}" ;;
            *) continue ;;
        esac
        name="${name#"${name%%[![:space:]]*}"}"
        case "$name" in
            \"*)
                name="${name#\"}"; name="${name%\"*}"
                name="${name//"$bs$dq"/$dq}"; name="${name//"$bs$bs"/$bs}" ;;
            \'*)
                name="${name#\'}"; name="${name%\'*}"
                name="${name//"$q$q"/$q}" ;;
            *)
                name="${name%%[[:space:]]\#*}"
                name="${name%"${name##*[![:space:]]}"}" ;;
        esac
        [[ -n $name ]] && printf '%s\n' "$name"
    done < "$file"
