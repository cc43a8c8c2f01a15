// The text of QVSYNC.md. Its first line carries the guide's version, so a
// newer program can replace an older guide and leave a newer one alone.
#include "sync/metadata.h"

namespace qvsync {

std::string generateQvsyncContentClean() {
  return R"(<!-- qvsync-version: 5 -->
# Quorvane Local Sync Folder

This folder is synced with the Quorvane app. AI tools can read and modify these files to interact with your tasks.

## Folder Structure

```text
sync-folder/
├── QVSYNC.md                  # This guide file (auto-generated)
├── .qv-sync-meta.json         # Sync metadata (do not modify)
├── resources/                 # Shared resources (images, files)
│   └── {uuid}.{ext}
├── My-Task.md                 # Task file (title+status in frontmatter)
├── My-Task-Meeting-Notes.md   # Note file (task_id in frontmatter)
└── My-Task-Progress.md        # Another note file
```

## Task File Format

Each task is a single markdown file in the sync root with YAML frontmatter:

```markdown
---
id: {uuid}
title: Task Title
status: todo | in-progress | done | archived
created_at: 2025-01-01T00:00:00Z
updated_at: 2025-01-01T00:00:00Z
tags:            # optional
  - tag1
  - tag2
deadline: 2025-01-31T00:00:00Z   # optional
---

Task description content here...
```

### Frontmatter Fields

| Field | Type | Required | Description |
|-------|------|----------|-------------|
| `id` | string (UUID) | No | Task identifier. Omit to create new task. |
| `title` | string | No | Task title. Derived from first line of body or filename if omitted. |
| `status` | string | No | One of: `todo`, `in-progress`, `done`, `archived`. Defaults to `todo`. |
| `created_at` | ISO 8601 | No | Creation timestamp (server-managed) |
| `updated_at` | ISO 8601 | No | Last update timestamp (server-managed) |
| `tags` | string[] | No | List of tags |
| `deadline` | ISO 8601 | No | Task deadline |

All fields are optional. Any `.md` file is a valid task — even with no frontmatter.
When `id` is omitted, a new task will be created on the next sync.

## Note File Format

Notes are also flat files in the sync root. They reference their parent task via `task_id`:

```markdown
---
id: {uuid}
title: Meeting Notes
task_id: {parent-task-uuid}
created_at: 2025-01-01T00:00:00Z
updated_at: 2025-01-01T00:00:00Z
---

Note content here...
```

## URL/Link Formats

### Resources

- Local: `![alt](./resources/{uuid}.png)`
- App: `![alt](resource://{uuid})`

### Task Links

- Local: `[Task Title](./Other-Task.md "task://{uuid}")`
- App: `[Task Title](task://{uuid})`

### Note Links

- Local: `[Note](./Task-Note.md "note://{task-uuid}/{note-uuid}")`
- App: `[Note](note://{task-uuid}/{note-uuid})`

A backslash before a double quote inside a quoted form (`\"`) stands for the double quote itself.

### Wikilinks

- `[[Task Title]]` or `[[Task Title|Custom Display]]`
- Resolved to `[Display](task://uuid)` on sync when a matching task exists
- Unresolved wikilinks are preserved as-is for future resolution

## Important Notes

1. **Do not modify** `.qv-sync-meta.json` - it tracks sync state
2. **Do not change** the `id` field once set - it links the file to the app
3. **Omitting `id`** will create a new task/note on sync
4. **Sync handles conflicts** - if both app and local files change, you'll be prompted
5. **Deletion is not synced** - to delete, remove from both app and this folder
)";
}

}  // namespace qvsync
