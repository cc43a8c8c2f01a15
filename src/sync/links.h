// Links in task descriptions and note contents. The service writes them as
// its own addresses (resource://<id>, [text](task://<id>),
// [text](note://<task>/<note>)); the folder holds links a markdown viewer can
// follow (./resources/<id>.<ext>, [text](./File.md "task://<id>")). Users and
// AI tools may also link tasks by name: [[Title]] or [text](./Title.md).
// Everything here is a pure text transformation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sync/types.h"

namespace qvsync {

struct WikiLink {
  std::string Original;  // the whole match, "[[" to "]]"
  std::string File;
  std::string Display;
  std::string Heading;
};

// Local link forms to service forms; text already in service form is kept.
std::string ConvertURLsToApp(std::string_view text);

// Service link forms to local ones, naming files through the maps.
std::string ConvertURLsToLocal(std::string_view text, const ResourceMap& resources, const TaskFilenameMap& taskFiles,
                               const NoteFilenameMap& noteFiles);

// Every resource://<id> in order, repeats included.
std::vector<std::string> ExtractResourceIDs(std::string_view text);

// The lower-cased extension of the file a download address names; "png"
// when it names none.
std::string GetResourceExtension(std::string_view url);

// The text without fenced code blocks and inline code spans.
std::string RemoveCodeBlocks(std::string_view text);

std::vector<WikiLink> ExtractWikiLinks(std::string_view text);
WikiLink parseWikiLinkContent(std::string_view inner);

// Wikilinks (outside code) whose target names a known task become service
// task links; the others stay as written.
std::string ResolveWikilinksInContent(std::string_view text, const TitleToTaskIDMap& titles);

// Relative links to a task's file (outside code) become service task links.
std::string ResolveRelativeLinksInContent(std::string_view text, const TitleToTaskIDMap& titles);

}  // namespace qvsync
