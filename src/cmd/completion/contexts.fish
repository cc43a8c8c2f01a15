    set -l file ~/.config/qv/config.yaml
    test -r $file; or return 0
    set -l in_contexts 0
    for line in (cat -- $file)
        set line (string replace -r '\r$' '' -- $line)
        if string match -qr '^contexts:' -- $line
            set in_contexts 1
            continue
        end
        if string match -qr '^[^\s#-]' -- $line
            set in_contexts 0
            continue
        end
        test $in_contexts -eq 1; or continue
        set -l m (string match -r '^\s*(?:-\s+)?name:\s*(.*)$' -- $line); or continue
        set -l name "$m[2]"
        switch $name
            case '"*'
                set name (string replace -r '^"(.*)".*$' '$1' -- $name)
                set name (string replace -a '\\"' '"' -- $name)
                set name (string replace -a '\\\\' '\\' -- $name)
            case "'*"
                set name (string replace -r "^'(.*)'.*\$" '$1' -- $name)
                set name (string replace -a "''" "'" -- $name)
            case '*'
                set name (string replace -r '\s+#.*$' '' -- $name | string trim)
        end
        test -n "$name"; and echo $name
    end
