/*
 * Tests how file names map to MIME types. MimeRegistry starts from a built-in table keyed by the
 * name's last extension, compared without case, and falls back to application/octet-stream.
 * addGlobs2 and addMimeTypes read the text of a freedesktop globs2 file and of a mime.types file,
 * and entries they add replace built-ins. MimeTypeForName answers from a registry that also reads
 * this machine's MIME database.
 */
#include "api/mime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mime_test {

// One expectation: the name given to typeForName and the exact type string it must return.
struct NameCase {
  std::string name;
  std::string type;
};

TEST(MimeRegistry, BuiltInTableTypesNamesByTheirLastExtension) {
  const NameCase cases[] = {
      {"photo.png", "image/png"},
      {"PHOTO.PNG", "image/png"},
      {"Photo.Jpg", "image/jpeg"},
      {"scan.jpeg", "image/jpeg"},
      {"anim.gif", "image/gif"},
      {"pic.avif", "image/avif"},
      {"pic.webp", "image/webp"},
      {"logo.svg", "image/svg+xml"},
      {"app.wasm", "application/wasm"},
      {"report.pdf", "application/pdf"},
      {"data.json", "application/json"},
      {"style.css", "text/css; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"index.htm", "text/html; charset=utf-8"},
      {"main.js", "text/javascript; charset=utf-8"},
      {"mod.mjs", "text/javascript; charset=utf-8"},
      {"feed.xml", "text/xml; charset=utf-8"},
      // Only the last extension counts.
      {"backup.png.pdf", "application/pdf"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      // A hidden file's name is all extension.
      {".png", "image/png"},
      {".bashrc", "application/octet-stream"},
      // A dot in a folder name is no extension of the file.
      {"some.dir/README", "application/octet-stream"},
      {"some.dir/logo.svg", "image/svg+xml"},
  };
  // A registry built without any database text answers from its built-in table alone.
  api::MimeRegistry registry;
  for (const NameCase& c : cases) {
    EXPECT_EQ(registry.typeForName(c.name), c.type) << c.name;
  }
}

TEST(MimeRegistry, FileExtensionStopsAtTheLastSlash) {
  // The extension runs from the last dot after the last slash and keeps the dot; "a/b.c/d" has no
  // dot after its last slash, so it has none.
  EXPECT_EQ(api::fileExtension("a/b.c/d"), "");
  EXPECT_EQ(api::fileExtension("a/b.c/d.e"), ".e");
  EXPECT_EQ(api::fileExtension("x.tar.gz"), ".gz");
  EXPECT_EQ(api::fileExtension(".hidden"), ".hidden");
}

TEST(MimeRegistry, SystemMimeTypesAddEntriesAndReplaceBuiltIns) {
  api::MimeRegistry registry;
  // The text holds a comment, columns split by tabs or by several spaces, a type with no
  // extensions, a CRLF line end and a second line claiming md; the cases below show how each is
  // read, and that extensions match without case.
  registry.addMimeTypes(
      "# comment line with words\n"
      "text/css\t\t\tcss\n"
      "application/x-tar   tar  TGZ\n"
      "application/lonely\n"
      "text/markdown md markdown\r\n"
      "application/dup  md\n");
  const NameCase cases[] = {
      {"style.css", "text/css"},
      {"a.tar", "application/x-tar"},
      {"notes.md", "text/markdown"},      // the first line naming an extension wins
      {"notes.MARKDOWN", "text/markdown"},  // CRLF line end is not part of the extension
      {"b.TGZ", "application/x-tar"},
      {"b.tgz", "application/x-tar"},
      {"photo.png", "image/png"},  // built-in kept when the system says nothing
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(registry.typeForName(c.name), c.type) << c.name;
  }
}

TEST(MimeRegistry, Globs2KeepsTheHeaviestSimpleGlobPerExtension) {
  api::MimeRegistry registry;
  // Lines are weight:type:glob with an optional flags field. Only globs of the form *.ext count:
  // for .html the weight 80 entry beats the 50 one, the cs flag keeps *.C and *.c apart while the
  // unflagged *.md also matches .MD, and core, README*, *.[ab] and the line without colons add
  // nothing.
  registry.addGlobs2(
      "# generated\n"
      "80:text/html:*.html\n"
      "50:application/xhtml+xml:*.html\n"
      "50:text/x-c++src:*.C:cs\n"
      "50:text/x-csrc:*.c:cs\n"
      "50:application/x-core:core\n"
      "50:text/x-readme:README*\n"
      "50:application/x-odd:*.[ab]\n"
      "garbage line\n"
      "50:text/markdown:*.md\n");
  const NameCase cases[] = {
      {"index.html", "text/html"},
      {"main.C", "text/x-c++src"},
      {"main.c", "text/x-csrc"},
      {"notes.MD", "text/markdown"},
      {"core", "application/octet-stream"},
      {"README.txt", "application/octet-stream"},
      {"x.a", "application/octet-stream"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(registry.typeForName(c.name), c.type) << c.name;
  }
}

TEST(MimeRegistry, MimeTypesIsReadAfterGlobsAndWins) {
  api::MimeRegistry registry;
  // Globs are read first and mime.types second, so its js entry replaces the globs2 one, while
  // .go, which mime.types does not name, keeps its glob type.
  registry.addGlobs2("50:application/javascript:*.js\n50:text/x-go:*.go\n");
  registry.addMimeTypes("text/javascript js mjs\n");
  EXPECT_EQ(registry.typeForName("a.js"), "text/javascript");
  EXPECT_EQ(registry.typeForName("a.go"), "text/x-go");
}

TEST(MimeTypeForName, UsesTheMachineDatabaseOverTheBuiltInTable) {
  // Types every MIME database agrees on, so the check holds on any machine.
  EXPECT_EQ(api::MimeTypeForName("dir/photo.PNG"), "image/png");
  EXPECT_EQ(api::MimeTypeForName("report.pdf"), "application/pdf");
  // A name without any extension gets the fallback type whatever the database holds.
  EXPECT_EQ(api::MimeTypeForName("Makefile"), "application/octet-stream");
  EXPECT_EQ(api::MimeTypeForName("blob.qv-unknown-extension"), "application/octet-stream");
}

// ".txt" is in no built-in table but in every MIME database, so it shows
// whether this machine's database was read at all.
TEST(MimeTypeForName, AddsTheTypesOfThisMachinesDatabase) {
  bool hasDatabase = false;
  // The presence of any of these files as a regular file counts as a database; the error_code
  // overload makes an unreadable path count as absent instead of throwing.
  for (const char* path : {"/usr/local/share/mime/globs2", "/usr/share/mime/globs2", "/etc/mime.types",
                           "/etc/apache2/mime.types", "/etc/apache/mime.types", "/etc/httpd/conf/mime.types"}) {
    std::error_code ignored;
    hasDatabase = hasDatabase || std::filesystem::is_regular_file(path, ignored);
  }
  if (!hasDatabase) GTEST_SKIP() << "this machine has no MIME database";
  EXPECT_EQ(api::MimeTypeForName("notes.txt"), "text/plain");
  EXPECT_EQ(api::MimeTypeForName("NOTES.TXT"), "text/plain");
  // A registry constructed directly does not read the machine database, so the same name stays
  // unknown there; the contrast shows MimeTypeForName did read it.
  EXPECT_EQ(api::MimeRegistry().typeForName("notes.txt"), "application/octet-stream");
}

}  // namespace
