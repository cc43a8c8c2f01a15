        $file = Join-Path $HOME '.config/qv/config.yaml'
        if (-not (Test-Path -LiteralPath $file)) { return }
        $inContexts = $false
        foreach ($line in Get-Content -LiteralPath $file) {
            if ($line -match '^contexts:') { $inContexts = $true; continue }
            if ($line -match '^[^\s#-]') { $inContexts = $false; continue }
            if (-not $inContexts) { continue }
            if ($line -match '^\s*(?:-\s+)?name:\s*(.*)$') {
                $name = $Matches[1]
                if ($name -match '^"(.*)"') { $name = $Matches[1] -replace '\\(["\\])', '$1' }
                elseif ($name -match "^'(.*)'") { $name = $Matches[1] -replace "''", "'" }
                else { $name = ($name -replace '\s+#.*$', '').Trim() }
                if ($name) { $name }
            }
        }
