// The schema files built into the program and the free functions over them.
#include "schema/schema.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "schema/embedded.h"
#include "schema/library.h"

namespace schema_test {

using schema::Node;

// The schema files of the Resources rows, in the same order. ResolveRef below resolves the shared
// money definition from each of them.
const std::vector<std::string> catalogueFiles = {
    "task.v1.schema.json",    "note.v1.schema.json",   "board.v1.schema.json",
    "budget.v1.schema.json",  "expense.v1.schema.json", "account.v1.schema.json",
    "income.v1.schema.json",  "skill.v1.schema.json",  "resource.v1.schema.json",
};

// Goes through the built-in library's cache, so repeated calls for one file return the same node.
// A failure is recorded and yields a null Node.
Node load(const std::string& file) {
  auto node = schema::LoadSchema(file);
  EXPECT_TRUE(node) << file << ": " << (node ? "" : node.error().message);
  return node ? *node : nullptr;
}

// Follows a path of keywords and names, such as
// {"properties", "spec", "properties", "plans", "items"}.
Node at(const std::string& file, const std::vector<std::string>& path) {
  Node node = load(file);
  // The loop stops early once a step yields null, and an empty path returns the root.
  for (std::size_t i = 0; node && i < path.size(); ++i) {
    const std::string& step = path[i];
    // Follows the items schema of an array.
    if (step == "items") {
      node = node->items;
    } else if (step == "properties" && i + 1 < path.size()) {
      auto& props = node->properties;
      // The properties map can be absent, so it is tested before count and at.
      node = props && props->count(path[i + 1]) ? props->at(path[i + 1]) : nullptr;
      ++i;
    } else if (step == "$defs" && i + 1 < path.size()) {
      node = node->defs.count(path[i + 1]) ? node->defs.at(path[i + 1]) : nullptr;
      ++i;
    } else {
      // Any other word, or a "properties" or "$defs" with no name after it, ends the path with
      // null, which the check below reports.
      node = nullptr;
    }
  }
  EXPECT_TRUE(node) << file << " has no node at the path";
  return node;
}

// A non-text value becomes a visible placeholder, so it cannot pass as an empty string. One enum
// below really contains "".
std::vector<std::string> texts(const std::vector<schema::Value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.kind == schema::Value::Kind::Text ? v.text : "<not text>");
  return out;
}

// Every embedded file must declare the 2020-12 draft meta-schema and an https "$id" ending in "/"
// plus its own name. Each must also decode to an object root with a one-line description.
// Comparing the collected titles with the whole map checks the file names, their titles, and that
// there are seventeen of them.
TEST(EmbeddedSchemas, SeventeenDraft2020FilesWithTheirTitles) {
  const std::map<std::string, std::string> titles = {
      {"account.v1.schema.json", "Quorvane Account Resource"},
      {"agent-cli.v1.schema.json", "Quorvane Agent CLI"},
      {"agent.v1.schema.json", "Quorvane Agent"},
      {"board.v1.schema.json", "Quorvane Board Resource"},
      {"budget.v1.schema.json", "Quorvane Budget Resource"},
      {"comment.v1.schema.json", "Quorvane Comment File"},
      {"daemon.v1.schema.json", "Quorvane Daemon"},
      {"expense.v1.schema.json", "Quorvane Expense Resource"},
      {"income.v1.schema.json", "Quorvane Income Resource"},
      {"note.v1.schema.json", "Quorvane Note File"},
      {"project.v1.schema.json", "Quorvane Project Resource"},
      {"prompt.v1.schema.json", "Quorvane Workspace Prompt"},
      {"resource.v1.schema.json", "Quorvane YAML Resource Envelope"},
      {"scheduled-job.v1.schema.json", "Quorvane Scheduled Job"},
      {"skill.v1.schema.json", "Quorvane Skill"},
      {"task.v1.schema.json", "Quorvane Task File"},
      {"workspace.v1.schema.json", "Quorvane Workspace Session"},
  };
  std::map<std::string, std::string> seen;
  for (const auto& file : schema::embeddedFiles()) {
    const std::string name(file.name);
    // The keywords the decoder drops, checked on the raw document.
    auto raw = nlohmann::json::parse(file.data);
    EXPECT_EQ(raw.value("$schema", ""), "https://json-schema.org/draft/2020-12/schema") << name;
    std::string id = raw.value("$id", "");
    // The "/" before the name keeps a file from passing with an "$id" that only ends in a longer
    // name.
    EXPECT_TRUE(id.starts_with("https://") && id.ends_with("/" + name)) << name << ": " << id;

    Node root = load(name);
    ASSERT_TRUE(root);
    seen[name] = root->title;
    EXPECT_EQ(root->type, "object") << name;
    EXPECT_FALSE(root->description.empty()) << name;
    EXPECT_EQ(root->description.find('\n'), std::string::npos) << name << ": one paragraph";
  }
  // Map equality fails on a missing file, an extra file, or a changed title.
  EXPECT_EQ(seen, titles);
}

// Counts the quoted "$ref" keys in each file's raw text and compares the count with the walked
// nodes that carry a ref and whose path contains no " -> ". Those are the file's own nodes; nodes
// reached through a reference are left out.
TEST(EmbeddedSchemas, EveryReferenceResolves) {
  int total = 0;
  for (const auto& file : schema::embeddedFiles()) {
    // Every "$ref" written in the file is reached by the walk on the file's
    // own nodes (the walk also follows each reference, which adds more).
    std::size_t written = 0;
    // Restarting the search one character after each match counts every occurrence exactly once.
    for (auto at = file.data.find("\"$ref\""); at != std::string_view::npos; at = file.data.find("\"$ref\"", at + 1)) {
      ++written;
    }
    std::size_t walked = 0;
    auto status = schema::builtinLibrary().Walk(
        file.name, [&](std::string_view path, const schema::Schema& node, std::string_view) {
          if (!node.ref.empty() && path.find(" -> ") == std::string_view::npos) ++walked;
        });
    EXPECT_TRUE(status) << file.name << ": " << status.error().message;
    // Equal counts mean that no written reference sits where the walk does not reach.
    EXPECT_EQ(walked, written) << file.name;
    total += static_cast<int>(written);
  }
  // This keeps the test from passing vacuously if no file held a reference.
  EXPECT_GT(total, 0);
}

// Every reference seen in the walk, including those inside other files that the walk reaches, must
// stay within the file that holds it or point into resource.v1.schema.json.
TEST(EmbeddedSchemas, ReferencesBetweenFilesLeadIntoTheEnvelopeFile) {
  for (const auto& file : schema::embeddedFiles()) {
    auto status = schema::builtinLibrary().Walk(
        file.name, [&](std::string_view path, const schema::Schema& node, std::string_view current) {
          if (node.ref.empty()) return;
          // current is the file holding the node, so a "#..." ref resolves to that file rather
          // than to the file being walked.
          std::string_view target = schema::refFile(node.ref, current);
          EXPECT_TRUE(target == current || target == "resource.v1.schema.json") << path << ": " << node.ref;
        });
    EXPECT_TRUE(status) << file.name;
  }
}

// The rows are compared by position, so reordering the table fails even if the same rows remain.
TEST(Resources, CatalogueRowsInListingOrder) {
  struct Row {
    std::string name, file, format, kind;
  };
  const std::vector<Row> expected = {
      {"task", "task.v1.schema.json", "Markdown (.md)", "Task"},
      {"note", "note.v1.schema.json", "Markdown (.md)", "Note"},
      {"board", "board.v1.schema.json", "YAML (.yaml)", "Board"},
      {"budget", "budget.v1.schema.json", "YAML (.yaml)", "Budget"},
      {"expense", "expense.v1.schema.json", "YAML (.yaml)", "Expense"},
      {"account", "account.v1.schema.json", "YAML (.yaml)", "Account"},
      {"income", "income.v1.schema.json", "YAML (.yaml)", "Income"},
      {"skill", "skill.v1.schema.json", "API-only", "Skill"},
      {"resource", "resource.v1.schema.json", "YAML (.yaml)", "Resource"},
  };
  // Checking the size first keeps the indexing below in range for both vectors.
  ASSERT_EQ(schema::Resources.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& row = schema::Resources[i];
    EXPECT_EQ(row.name, expected[i].name);
    EXPECT_EQ(row.schemaFile, expected[i].file);
    EXPECT_EQ(row.format, expected[i].format);
    EXPECT_EQ(row.kind, expected[i].kind);
  }
}

// LoadResource's root must be the same pointer that LoadSchema gives for the row's file, so both
// read one shared cache.
TEST(LoadResource, FindsTheRowAndTheRootOfItsFile) {
  for (const auto& row : schema::Resources) {
    auto resource = schema::LoadResource(row.name);
    ASSERT_TRUE(resource) << row.name << ": " << resource.error().message;
    EXPECT_EQ(resource->info.kind, row.kind);
    EXPECT_EQ(resource->root.get(), load(std::string(row.schemaFile)).get()) << row.name;
  }
}

// Wrong case, a plural, a leading space, an empty name, and names that have a schema file but no
// Resources row all fail with one message that quotes the name as given.
TEST(LoadResource, NamesAreExactAndCaseSensitive) {
  for (const char* name : {"Task", "tasks", " task", "", "agent", "workspace"}) {
    auto resource = schema::LoadResource(name);
    ASSERT_FALSE(resource) << name;
    EXPECT_EQ(resource.error().message,
              "unknown resource \"" + std::string(name) + "\". Use 'qv explain' to list available resources");
  }
}

// File names match exactly: a directory prefix or a change of case is not found, and the message
// repeats the name as given.
TEST(LoadSchema, DecodesOnceAndReportsUnknownFiles) {
  EXPECT_EQ(load("board.v1.schema.json").get(), load("board.v1.schema.json").get());

  for (const char* file : {"nope.json", "schemas/task.v1.schema.json", "Task.v1.schema.json"}) {
    auto node = schema::LoadSchema(file);
    ASSERT_FALSE(node);
    EXPECT_EQ(node.error().message, std::string("schema file not found: ") + file);
  }
}

// The money definition reached by a cross-file ref from each catalogue file is one shared node. A
// "#..." ref resolves in the current file, and a bare file name gives that file's root.
TEST(ResolveRef, FindsSharedDefinitionsFromEveryFile) {
  Node money = at("resource.v1.schema.json", {"$defs", "money"});
  for (const auto& file : catalogueFiles) {
    auto node = schema::ResolveRef("resource.v1.schema.json#/$defs/money", file);
    ASSERT_TRUE(node) << file;
    EXPECT_EQ(node->get(), money.get()) << file;
  }

  auto column = schema::ResolveRef("#/$defs/column", "board.v1.schema.json");
  ASSERT_TRUE(column);
  EXPECT_EQ(column->get(), at("board.v1.schema.json", {"$defs", "column"}).get());

  auto root = schema::ResolveRef("board.v1.schema.json", "task.v1.schema.json");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->get(), load("board.v1.schema.json").get());

  auto missing = schema::ResolveRef("#/$defs/lane", "board.v1.schema.json");
  ASSERT_FALSE(missing);
  // With no file part, the message names the current file.
  EXPECT_EQ(missing.error().message, R"(cannot resolve ref fragment "/$defs/lane" in board.v1.schema.json)");
}

// Real properties that refer to the shared money definition while giving their own description
// come back as copies with that text. Their child nodes stay shared with the definition.
TEST(ResolveSchema, APropertyKeepsItsOwnDescriptionOverTheSharedDefinition) {
  Node money = at("resource.v1.schema.json", {"$defs", "money"});
  const std::string moneyDescription = money->description;

  struct Case {
    std::string file;
    std::vector<std::string> path;
    std::string description;
  };
  const Case cases[] = {
      {"account.v1.schema.json", {"properties", "spec", "properties", "balance"}, "Current balance of the account."},
      {"budget.v1.schema.json", {"properties", "spec", "properties", "amount"}, "The initial budget amount."},
  };
  for (const auto& c : cases) {
    Node property = at(c.file, c.path);
    auto resolved = schema::ResolveSchema(property, c.file);
    ASSERT_TRUE(resolved) << c.file;
    EXPECT_EQ((*resolved)->description, c.description);
    EXPECT_EQ((*resolved)->type, "object");
    EXPECT_EQ((*resolved)->properties->at("amount").get(), money->properties->at("amount").get());
  }
  // Making the copies must leave the cached definition's description as it was.
  EXPECT_EQ(money->description, moneyDescription);

  // A reference without a description of its own is the definition itself.
  Node metadata = at("board.v1.schema.json", {"properties", "metadata"});
  auto resolved = schema::ResolveSchema(metadata, "board.v1.schema.json");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->get(), at("resource.v1.schema.json", {"$defs", "metadata"}).get());

  // body has no "$ref", so the same node comes back.
  Node plain = at("task.v1.schema.json", {"properties", "body"});
  resolved = schema::ResolveSchema(plain, "task.v1.schema.json");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->get(), plain.get());
}

// Names are compared exactly: reason and effective_to are properties but not required, and a
// change of case, a trailing space, or an empty name never matches.
TEST(IsRequired, ComparesNamesExactly) {
  Node plan = at("budget.v1.schema.json", {"$defs", "budget_plan"});
  for (const char* name : {"amount", "frequency", "effective_from"}) EXPECT_TRUE(schema::IsRequired(*plan, name));
  for (const char* name : {"reason", "effective_to", "Amount", "amount ", ""})
    EXPECT_FALSE(schema::IsRequired(*plan, name)) << name;
}

// What each file says, as far as `explain` shows it: required keys, enums and
// defaults, constants, and the explanatory notes.
TEST(SchemaContent, RequiredKeys) {
  // An empty path means the file's root. Sets make the comparison ignore order and duplicates, and
  // an empty set asserts that nothing at all is required.
  struct Case {
    std::string file;
    std::vector<std::string> path;
    std::set<std::string> required;
  };
  const Case cases[] = {
      {"resource.v1.schema.json", {}, {"apiVersion", "kind", "spec"}},
      {"resource.v1.schema.json", {"$defs", "money"}, {"amount"}},
      {"account.v1.schema.json", {}, {"apiVersion", "kind", "spec"}},
      {"account.v1.schema.json", {"properties", "spec"}, {"name", "balance"}},
      {"board.v1.schema.json", {"properties", "spec"}, {"name"}},
      {"board.v1.schema.json", {"$defs", "column"}, {"name"}},
      {"budget.v1.schema.json", {"properties", "spec"}, {"name", "amount", "starts_at"}},
      {"budget.v1.schema.json", {"$defs", "budget_plan"}, {"amount", "frequency", "effective_from"}},
      {"budget.v1.schema.json", {"$defs", "adjustment"}, {"amount", "adjustment_date"}},
      {"expense.v1.schema.json", {"properties", "spec"}, {"amount"}},
      {"income.v1.schema.json", {"properties", "spec"}, {"title", "amount"}},
      {"project.v1.schema.json", {"properties", "spec"}, {"name"}},
      {"workspace.v1.schema.json", {"properties", "spec"}, {"task_id"}},
      {"task.v1.schema.json", {}, {}},
      {"note.v1.schema.json", {"properties", "frontmatter"}, {"task_id"}},
      {"comment.v1.schema.json", {"properties", "frontmatter"}, {"task_id"}},
      {"agent.v1.schema.json", {}, {"name"}},
      {"agent-cli.v1.schema.json", {}, {"name", "command"}},
      {"daemon.v1.schema.json", {}, {"machine_name"}},
      {"prompt.v1.schema.json", {}, {"label", "template"}},
      {"scheduled-job.v1.schema.json", {}, {"name", "job_type", "cron_expression", "timezone"}},
      {"skill.v1.schema.json", {}, {"name", "content"}},
  };
  for (const auto& c : cases) {
    Node node = at(c.file, c.path);
    ASSERT_TRUE(node);
    EXPECT_EQ(std::set<std::string>(node->required.begin(), node->required.end()), c.required) << c.file;
  }
}

// Enum values are compared in order, as text. A default is checked only when the case gives a
// non-empty text, so these cases never check that a default is absent.
TEST(SchemaContent, EnumerationsAndDefaults) {
  struct Case {
    std::string file;
    std::vector<std::string> path;
    std::vector<std::string> enumValues;
    std::string defaultText;  // empty: no text default expected
  };
  const Case cases[] = {
      {"task.v1.schema.json", {"properties", "frontmatter", "properties", "status"},
       {"todo", "in-progress", "pending", "stale", "done", "archived"}, "todo"},
      {"board.v1.schema.json", {"properties", "spec", "properties", "board_type"}, {"private", "shared"}, "private"},
      {"budget.v1.schema.json", {"$defs", "budget_plan", "properties", "frequency"},
       {"daily", "weekly", "biweekly", "monthly", "quarterly", "yearly"}, ""},
      {"income.v1.schema.json", {"properties", "spec", "properties", "source"},
       {"salary", "freelance", "investment", "gift", "other"}, ""},
      {"resource.v1.schema.json", {"properties", "kind"},
       {"Board", "Budget", "Account", "Expense", "Income", "Project", "Workspace"}, ""},
      {"resource.v1.schema.json", {"$defs", "money", "properties", "currency"}, {}, "USD"},
      {"comment.v1.schema.json", {"properties", "frontmatter", "properties", "anchor_target"},
       {"", "description", "note"}, ""},
      {"agent.v1.schema.json", {"properties", "triggers", "items"},
       {"manual", "on_mention", "on_assign", "on_subscribe"}, ""},
      {"agent.v1.schema.json", {"properties", "session_close"}, {"keep_pending", "auto_close"}, "keep_pending"},
      {"agent.v1.schema.json", {"properties", "daemon_mode"}, {"dynamic", "fixed"}, "dynamic"},
      {"daemon.v1.schema.json", {"properties", "group_permission"}, {"r", "rw"}, ""},
      {"daemon.v1.schema.json", {"properties", "platform"}, {"darwin", "linux", "win32"}, ""},
      {"daemon.v1.schema.json", {"properties", "status"}, {"online", "offline"}, ""},
      {"prompt.v1.schema.json", {"properties", "icon"}, {}, "Wrench"},
      {"scheduled-job.v1.schema.json", {"properties", "job_type"},
       {"task_creation", "ai_task_summary", "database_backup", "report_generation", "custom_webhook",
        "preset_data_cleanup"},
       ""},
      {"scheduled-job.v1.schema.json", {"properties", "timezone"}, {}, "UTC"},
  };
  for (const auto& c : cases) {
    Node node = at(c.file, c.path);
    ASSERT_TRUE(node);
    // texts turns any non-text enum value into the placeholder, so a number or boolean in an enum
    // fails here.
    EXPECT_EQ(texts(node->enumValues), c.enumValues) << c.file;
    if (!c.defaultText.empty()) {
      ASSERT_TRUE(node->defaultValue) << c.file;
      EXPECT_EQ(node->defaultValue->text, c.defaultText) << c.file;
    }
  }

  // Defaults of other kinds.
  Node triggers = at("agent.v1.schema.json", {"properties", "triggers"});
  // The triggers default is an array, checked through its items.
  ASSERT_TRUE(triggers->defaultValue);
  EXPECT_EQ(texts(triggers->defaultValue->items), std::vector<std::string>{"manual"});
  Node runtime = at("scheduled-job.v1.schema.json", {"properties", "max_runtime_seconds"});
  ASSERT_TRUE(runtime->defaultValue);
  // A numeric default is read from the number field.
  EXPECT_EQ(runtime->defaultValue->number, 300);
  Node editable = at("skill.v1.schema.json", {"properties", "editable"});
  ASSERT_TRUE(editable->defaultValue);
  // A boolean default is read from the boolean field.
  EXPECT_TRUE(editable->defaultValue->boolean);
  Node path = at("task.v1.schema.json", {"properties", "frontmatter", "properties", "path"});
  ASSERT_TRUE(path->defaultValue);
  // The table cannot express an empty-text default, so the kind is checked here to tell it from a
  // missing or non-text default.
  EXPECT_EQ(path->defaultValue->kind, schema::Value::Kind::Text);
  EXPECT_EQ(path->defaultValue->text, "");
}

// Every YAML resource file other than the envelope declares apiVersion and kind as constants with
// no type. Its metadata refers to the envelope's definition and its spec is an object. project and
// workspace have no Resources row, so only their kind constant is checked. The envelope itself
// gives apiVersion both a string type and a constant.
TEST(SchemaContent, EnvelopeKindsAreConstantsWithoutAType) {
  for (const auto& row : schema::Resources) {
    // Skips Markdown and API-only rows and the envelope row, whose properties are checked
    // separately at the end.
    if (row.format != "YAML (.yaml)" || row.name == "resource") continue;
    const std::string file(row.schemaFile);
    for (const char* key : {"apiVersion", "kind"}) {
      Node node = at(file, {"properties", key});
      ASSERT_TRUE(node && node->constValue) << file << " " << key;
      EXPECT_TRUE(node->type.empty()) << file << " " << key;
    }
    EXPECT_EQ(at(file, {"properties", "apiVersion"})->constValue->text, "qv/v1");
    EXPECT_EQ(at(file, {"properties", "kind"})->constValue->text, row.kind);
    // The ref text must match exactly, file part included.
    EXPECT_EQ(at(file, {"properties", "metadata"})->ref, "resource.v1.schema.json#/$defs/metadata");
    EXPECT_EQ(at(file, {"properties", "spec"})->type, "object");
  }
  for (const char* file : {"project.v1.schema.json", "workspace.v1.schema.json"}) {
    EXPECT_TRUE(at(file, {"properties", "kind"})->constValue.has_value()) << file;
  }

  Node apiVersion = at("resource.v1.schema.json", {"properties", "apiVersion"});
  EXPECT_EQ(apiVersion->type, "string");
  ASSERT_TRUE(apiVersion->constValue);
  EXPECT_EQ(apiVersion->constValue->text, "qv/v1");
}

// Array items refer to local definitions with "#/$defs/...", while amounts refer across files to
// the envelope's money.
TEST(SchemaContent, ArraysOfDefinitionsReferToThem) {
  struct Case {
    std::string file;
    std::vector<std::string> path;
    std::string ref;
  };
  const Case cases[] = {
      {"board.v1.schema.json", {"properties", "spec", "properties", "columns", "items"}, "#/$defs/column"},
      {"budget.v1.schema.json", {"properties", "spec", "properties", "plans", "items"}, "#/$defs/budget_plan"},
      {"budget.v1.schema.json", {"properties", "spec", "properties", "adjustments", "items"}, "#/$defs/adjustment"},
      {"budget.v1.schema.json", {"$defs", "budget_plan", "properties", "amount"},
       "resource.v1.schema.json#/$defs/money"},
      {"expense.v1.schema.json", {"properties", "spec", "properties", "amount"}, "resource.v1.schema.json#/$defs/money"},
      {"income.v1.schema.json", {"properties", "spec", "properties", "amount"}, "resource.v1.schema.json#/$defs/money"},
  };
  for (const auto& c : cases) {
    Node node = at(c.file, c.path);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->ref, c.ref) << c.file;
  }
  Node column = at("board.v1.schema.json", {"$defs", "column"});
  // column must have exactly two properties, and both are named.
  EXPECT_EQ(column->properties->size(), 2u);
  EXPECT_TRUE(column->properties->count("name") && column->properties->count("query"));
}

// The three Markdown formats each have exactly two root properties. body is a string, and
// frontmatter forbids extra keys through additionalProperties set to the boolean false.
TEST(SchemaContent, MarkdownFilesHaveFrontmatterAndBodyWithClosedFrontmatter) {
  for (const char* file : {"task.v1.schema.json", "note.v1.schema.json", "comment.v1.schema.json"}) {
    Node root = load(file);
    ASSERT_TRUE(root && root->properties) << file;
    EXPECT_EQ(root->properties->size(), 2u) << file;
    EXPECT_EQ(at(file, {"properties", "body"})->type, "string") << file;
    Node frontmatter = at(file, {"properties", "frontmatter"});
    ASSERT_TRUE(frontmatter->additionalProperties) << file;
    // The kind is checked before boolean, since boolean is meaningful only for a Bool value.
    EXPECT_EQ(frontmatter->additionalProperties->kind, schema::Value::Kind::Bool);
    EXPECT_FALSE(frontmatter->additionalProperties->boolean) << file;
  }
  Node title = at("task.v1.schema.json", {"properties", "frontmatter", "properties", "title"});
  EXPECT_EQ(title->minLength, 1);
  Node agentName = at("agent.v1.schema.json", {"properties", "name"});
  EXPECT_EQ(agentName->pattern, "^[a-z][a-z0-9-]*$");
  EXPECT_EQ(agentName->minLength, 1);
  EXPECT_EQ(agentName->maxLength, 100);
}

// The property names of every object of every file, as the reference of
// the document formats lists them: a key renamed, dropped or added in an
// edit shows here.
TEST(SchemaContent, PropertyNamesOfEveryObject) {
  // The key is the file's kind, a space, and the node's pointer with each "/properties/" shortened
  // to "/". The value is the property names joined by spaces in the container's iteration order,
  // which the expected strings show as alphabetical.
  const std::map<std::string, std::string> expected = {
      {"account /", "apiVersion kind metadata spec"},
      {"account /spec", "balance name notes off_budget"},
      {"agent-cli /", "builtin command group_id id label name owner_id"},
      {"agent /", "agent_cli_id agent_cli_name daemon_mode default_board_id default_daemon_id default_project_id default_tags display_name id is_builtin name owner_id prompt session_close skills triggers user_id"},
      {"board /", "apiVersion kind metadata spec"},
      {"board /spec", "board_type columns default_tags name project_id"},
      {"board /$defs/column", "name query"},
      {"budget /", "apiVersion kind metadata spec"},
      {"budget /spec", "adjustments amount name plans starts_at"},
      {"budget /$defs/budget_plan", "amount effective_from effective_to frequency reason"},
      {"budget /$defs/adjustment", "adjustment_date amount reason"},
      {"comment /", "body frontmatter"},
      {"comment /frontmatter", "anchor_prefix anchor_suffix anchor_target anchor_target_id comment_id parent_id quoted_text resolved task_id"},
      {"daemon /", "alias capabilities client_type group_id group_permission id last_heartbeat machine_id machine_name owner_id platform status"},
      {"expense /", "apiVersion kind metadata spec"},
      {"expense /spec", "account_id amount budget_id description occurred_at title"},
      {"income /", "apiVersion kind metadata spec"},
      {"income /spec", "account_id amount description occurred_at source title"},
      {"note /", "body frontmatter"},
      {"note /frontmatter", "created_at id task_id title updated_at"},
      {"project /", "apiVersion kind metadata spec"},
      {"project /spec", "cwd description git_remote_url name"},
      {"prompt /", "created_at group_id icon id is_builtin label metadata owner_id tags template updated_at"},
      {"resource /", "apiVersion kind metadata spec"},
      {"resource /$defs/metadata", "id tags"},
      {"resource /$defs/money", "amount currency"},
      {"scheduled-job /", "cron_expression description enabled id job_type max_runtime_seconds name payload timezone"},
      {"scheduled-job /payload", "data_path deadline description prompt query retention_days tags title title_template"},
      {"skill /", "content created_at description editable group_id id metadata name owner_id tags updated_at"},
      {"task /", "body frontmatter"},
      {"task /frontmatter", "created_at deadline id kickoff path status tags title updated_at"},
      {"workspace /", "apiVersion kind metadata spec"},
      {"workspace /spec", "agent agent_user_id board_id command cwd daemon_id project_id prompt task_id"},
  };
  std::map<std::string, std::string> found;
  for (const auto& file : schema::embeddedFiles()) {
    // The kind is the file name up to ".v1.schema.json", for example "scheduled-job".
    std::string kind(file.name.substr(0, file.name.find(".v1.schema.json")));
    auto status = schema::builtinLibrary().Walk(
        file.name, [&](std::string_view path, const schema::Schema& node, std::string_view) {
          // Nodes reached through a reference belong to another file's walk, and nodes without
          // properties have no names to list.
          if (path.find(" -> ") != std::string_view::npos || !node.properties) return;
          // Keeps the pointer after '#'.
          std::string at(path.substr(path.find('#') + 1));
          // Replaces each 12-character "/properties/" with "/". For example,
          // "#/properties/frontmatter" becomes "/frontmatter", "#/$defs/column" stays as it is,
          // and the root's empty pointer becomes "/".
          for (std::size_t pos; (pos = at.find("/properties/")) != std::string::npos;) at.replace(pos, 12, "/");
          if (at.empty()) at = "/";
          std::string names;
          for (const auto& [name, property] : *node.properties) names += (names.empty() ? "" : " ") + name;
          found[kind + " " + at] = names;
        });
    ASSERT_TRUE(status) << file.name;
  }
  // Whole-map equality fails on any object that was added, lost, or renamed.
  EXPECT_EQ(found, expected);
}

// Formats, patterns and length limits, each where the file puts it and
// nowhere else: a limit lost or misplaced in an edit shows here.
TEST(SchemaContent, FormatsPatternsAndLengthLimits) {
  // Each entry is "kind field keyword value". The field is the property path with "/properties/"
  // collapsed and no leading slash, such as "frontmatter/id". Set equality fails both when a limit
  // goes missing and when one appears elsewhere.
  const std::set<std::string> expected = {
      "agent-cli id format uuid",
      "agent-cli name minLength 1",
      "agent-cli name maxLength 100",
      "agent-cli name pattern ^[a-z][a-z0-9-]*$",
      "agent-cli label maxLength 255",
      "agent-cli owner_id format uuid",
      "agent-cli group_id format uuid",
      "agent id format uuid",
      "agent name minLength 1",
      "agent name maxLength 100",
      "agent name pattern ^[a-z][a-z0-9-]*$",
      "agent display_name maxLength 255",
      "agent default_daemon_id format uuid",
      "agent user_id format uuid",
      "agent owner_id format uuid",
      "agent default_board_id format uuid",
      "agent default_project_id format uuid",
      "agent agent_cli_id format uuid",
      "board spec/project_id format uuid",
      "comment frontmatter/comment_id format uuid",
      "daemon id format uuid",
      "daemon owner_id format uuid",
      "daemon group_id format uuid",
      "daemon machine_name maxLength 255",
      "daemon machine_id maxLength 255",
      "daemon client_type maxLength 50",
      "daemon alias maxLength 255",
      "daemon last_heartbeat format date-time",
      "note frontmatter/id format uuid",
      "note frontmatter/task_id format uuid",
      "note frontmatter/created_at format date-time",
      "note frontmatter/updated_at format date-time",
      "prompt id format uuid",
      "prompt label minLength 1",
      "prompt label maxLength 200",
      "prompt icon maxLength 50",
      "prompt group_id format uuid",
      "prompt owner_id format uuid",
      "prompt created_at format date-time",
      "prompt updated_at format date-time",
      "scheduled-job id format uuid",
      "scheduled-job name minLength 1",
      "scheduled-job name maxLength 255",
      "skill id format uuid",
      "skill name minLength 1",
      "skill name maxLength 100",
      "skill name pattern ^[a-z][a-z0-9-]*$",
      "skill description maxLength 500",
      "skill group_id format uuid",
      "skill owner_id format uuid",
      "skill created_at format date-time",
      "skill updated_at format date-time",
      "task frontmatter/id format uuid",
      "task frontmatter/title minLength 1",
      "task frontmatter/created_at format date-time",
      "task frontmatter/updated_at format date-time",
  };
  std::set<std::string> found;
  for (const auto& file : schema::embeddedFiles()) {
    std::string kind(file.name.substr(0, file.name.find(".v1.schema.json")));
    auto status = schema::builtinLibrary().Walk(
        file.name, [&](std::string_view path, const schema::Schema& node, std::string_view) {
          if (path.find(" -> ") != std::string_view::npos) return;  // another file's node
          std::string field(path.substr(path.find('#') + 1));
          for (std::size_t at; (at = field.find("/properties/")) != std::string::npos;) {
            field.replace(at, 12, "/");
          }
          // Drops the leading "/" left by the collapse. On the root's empty pointer the erase
          // changes nothing.
          field.erase(0, 1);
          auto add = [&](const char* keyword, const std::string& value) {
            found.insert(kind + " " + field + " " + keyword + " " + value);
          };
          if (!node.format.empty()) add("format", node.format);
          if (!node.pattern.empty()) add("pattern", node.pattern);
          // minLength and maxLength are optional numbers, so 0 would still count as present.
          if (node.minLength) add("minLength", std::to_string(*node.minLength));
          if (node.maxLength) add("maxLength", std::to_string(*node.maxLength));
        });
    ASSERT_TRUE(status) << file.name;
  }
  // Nodes reached only through references were skipped above, so the shared money and metadata
  // definitions count only in the envelope's own walk.
  EXPECT_EQ(found, expected);
}

// A note is a $defs entry with a description and neither type nor properties.
TEST(SchemaContent, ExplanatoryNotes) {
  // The expected note names per file. A file missing from this map must have no notes.
  const std::map<std::string, std::set<std::string>> notes = {
      {"account.v1.schema.json", {"example"}},
      {"board.v1.schema.json", {"example"}},
      {"budget.v1.schema.json", {"example"}},
      {"expense.v1.schema.json", {"example"}},
      {"income.v1.schema.json", {"example"}},
      {"project.v1.schema.json", {"cwd_resolution", "example"}},
      {"resource.v1.schema.json", {"create_vs_update", "file_format", "multi_document"}},
      {"task.v1.schema.json",
       {"file_format", "filename_convention", "status_normalization", "url_conventions", "create_vs_update",
        "defaults"}},
      {"note.v1.schema.json", {"file_format", "filename_convention", "create_vs_update", "defaults"}},
      {"comment.v1.schema.json",
       {"file_format", "create_vs_update", "detection", "threading", "anchoring", "examples"}},
      {"prompt.v1.schema.json", {"prompt_vs_skill", "template_variables", "built_in_prompts"}},
      {"skill.v1.schema.json", {"naming_convention", "built_in_skills", "consumption_model"}},
  };
  for (const auto& file : schema::embeddedFiles()) {
    Node root = load(std::string(file.name));
    std::set<std::string> found;
    // Only the root's $defs are searched, so nested definitions never count as notes.
    for (const auto& [name, def] : root->defs) {
      if (def->type.empty() && !def->properties && !def->description.empty()) found.insert(name);
    }
    auto it = notes.find(std::string(file.name));
    // Comparing every file, not just the listed ones, makes a stray note in an unlisted file fail
    // too.
    EXPECT_EQ(found, it == notes.end() ? std::set<std::string>{} : it->second) << file.name;
  }
}

}  // namespace
