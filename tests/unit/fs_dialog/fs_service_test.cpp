/*
 * Tests the file-system service through the FsServiceTest helpers ok, refused and call, which send
 * a command with a JSON or raw-byte body and optional headers and return its answer. Covered: the
 * read chunk format (data padded to the asked length, then an 8-byte big-endian count), read
 * allocation caps, FIFOs that never block, worker-thread dispatch, scope and NUL refusals, options
 * and errors. The race tests use the service's after-check seam, a callback run with each checked
 * path right after its scope check, to swap a folder or link for one leading outside. They then
 * check that the command still acts on what was judged and that nothing outside changes.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>

#include <gtest/gtest.h>

#include "fs_dialog/fs_operations.hpp"

#include "fs_test_support.hpp"

namespace weft::fs_dialog::testing {
namespace {

using nlohmann::json;

// Copies the characters into bytes, to compare with raw bodies.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Worked through: "abcdef", seek -2 from the end (whence 2) lands on 4. Reading 4 gets only "ef",
// so the data is padded with zeros to 4 bytes and followed by the count 2 in 8 big-endian bytes,
// 12 bytes in all. At the end, the next read is all zeros with count 0. Whence 0 seeks from the
// start (1), and whence 1 from the current place (1 + 2 = 3).
TEST_F(FsServiceTest, ReadPadsWithZerosAndEndsWithTheBigEndianCount) {
  folder.write("allowed/data.bin", "abcdef");
  const auto rid = ok("open", json{{"path", allowed("data.bin").string()}}).json();
  EXPECT_EQ(ok("seek", json{{"rid", rid}, {"offset", -2}, {"whence", 2}}).json(), 4);
  const auto chunk = ok("read", json{{"rid", rid}, {"len", 4}}).bytes();
  EXPECT_EQ(chunk, (std::vector<uint8_t>{'e', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
  const auto end = ok("read", json{{"rid", rid}, {"len", 4}}).bytes();
  EXPECT_EQ(end, std::vector<uint8_t>(12, 0));
  EXPECT_EQ(ok("seek", json{{"rid", rid}, {"offset", 1}, {"whence", 0}}).json(), 1);
  EXPECT_EQ(ok("seek", json{{"rid", rid}, {"offset", 2}, {"whence", 1}}).json(), 3);
}

// Reads the last 8 bytes as a big-endian number, shifting one byte in per step; the chunk must
// hold at least 8 bytes. For example, trailing bytes 0,…,0,2 give 2.
uint64_t count_of(const shell::RawBytes& chunk) {
  uint64_t count = 0;
  for (size_t i = chunk.size() - 8; i < chunk.size(); ++i) count = count << 8 | chunk[i];
  return count;
}

// A page's `len` is not what the host allocates: the buffer holds what the file can still give
// (or kSmallestReadBuffer when that is less), however large the page asks.
TEST_F(FsServiceTest, ReadAllocatesOnlyWhatTheFileCanStillGive) {
  folder.write("allowed/small.txt", "seventeen bytes!!");
  const auto rid = ok("open", json{{"path", allowed("small.txt").string()}}).json();
  struct Case {
    int64_t position;
    uint64_t count;
  };
  // From 0 all 17 bytes come back, from 15 the last 2, and at or past the end (17, 40) none. Each
  // read asks for 4294967295 bytes, yet the chunk never exceeds kSmallestReadBuffer plus the
  // 8-byte count.
  for (const Case& c : {Case{0, 17}, Case{15, 2}, Case{17, 0}, Case{40, 0}}) {
    SCOPED_TRACE(c.position);
    ok("seek", json{{"rid", rid}, {"offset", c.position}, {"whence", 0}});
    const auto chunk = ok("read", json{{"rid", rid}, {"len", 4294967295u}}).bytes();
    ASSERT_LE(chunk.size(), kSmallestReadBuffer + 8);
    EXPECT_EQ(count_of(chunk), c.count);
    const std::string text = "seventeen bytes!!";
    // The min keeps substr in range for position 40, where the expected text is empty.
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + c.count), text.substr(std::min<size_t>(c.position, 17), c.count));
  }
}

// A whole-file read larger than one reply can carry is refused before anything is read; one
// whose size tells nothing (a FIFO) is read on in steps past the first buffer.
TEST_F(FsServiceTest, WholeFileReadsAreSizedFromTheFileAndCapped) {
  const auto huge = allowed("huge.bin");
  { std::ofstream(huge, std::ios::binary); }
  // One byte past kLargestFileReply is refused with the system's file-too-large error, before any
  // byte is read.
  fs::resize_file(huge, kLargestFileReply + 1);  // sparse: costs no disk
  EXPECT_EQ(refused("read_file", json{{"path", huge.string()}}),
            "failed to read file as text at path: " + huge.string() + " with error: File too large (os error 27)");

  // The reply's buffer is the file's size, not more: it is the only copy the host makes.
  const std::string text(300 * 1024, 'x');
  folder.write("allowed/text.txt", text);
  const auto whole = ok("read_file", json{{"path", allowed("text.txt").string()}}).bytes();
  EXPECT_EQ(std::string(whole.begin(), whole.end()), text);
  // Capacity equal to size shows the buffer was sized once from the file, never grown.
  EXPECT_EQ(whole.capacity(), text.size());

  const auto pipe = allowed("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A non-blocking write-only open of a FIFO fails without a reader, so this reader is opened
  // first. It also keeps the written bytes in the pipe after the writer closes.
  weft::UniqueFd keep(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK));  // holds the written bytes
  weft::UniqueFd writer(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
  ASSERT_TRUE(keep && writer);
  // Grows the pipe to at least 1 MiB so the whole content fits in one non-blocking write.
  ASSERT_GE(::fcntl(writer.get(), F_SETPIPE_SZ, 1 << 20), 1 << 20);
  std::string content;
  // Just over three times kSmallestReadBuffer, so a FIFO, which reports no size, has to be read in
  // several steps.
  for (int i = 0; content.size() < 3 * kSmallestReadBuffer; ++i) content += std::to_string(i) + ",";
  ASSERT_EQ(::write(writer.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // Closing the writer lets the reads reach end-of-file after the buffered bytes instead of
  // stopping early.
  writer = {};
  const auto bytes = ok("read_file", json{{"path", pipe.string()}}).bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
}

// Opening a FIFO waits for nobody: reading one without a writer ends at once, writing one
// without a reader fails with the system's error.
TEST_F(FsServiceTest, FifosNeverWait) {
  const auto pipe = allowed("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // With no reader the open fails at once with the system's "no such device" error instead of
  // waiting.
  EXPECT_EQ(refused("write_file", shell::RawBytes(bytes_of("x")), platform::HeaderList{{"path", pipe.string()}}),
            "failed to open file at path: " + pipe.string() + " with error: No such device or address (os error 6)");
  const auto rid = ok("open", json{{"path", pipe.string()}}).json();
  // With no writer, read gives count 0, read_file gives nothing, and the line reader answers the
  // end marker {1} at once.
  EXPECT_EQ(count_of(ok("read", json{{"rid", rid}, {"len", 16}}).bytes()), 0u);
  EXPECT_TRUE(ok("read_file", json{{"path", pipe.string()}}).bytes().empty());
  EXPECT_EQ(ok("read_text_file_lines_next",
               json{{"rid", ok("read_text_file_lines", json{{"path", pipe.string()}}).json()}}).bytes(),
            std::vector<uint8_t>{1});
}

// No file command runs on the caller's thread (the main thread, in the program): each answers
// from one of the shell's workers.
TEST_F(FsServiceTest, EveryCommandAnswersFromAWorker) {
  folder.write("allowed/f.txt", "abc");
  const auto path = allowed("f.txt").string();
  // Opened for writing so write and ftruncate below can succeed; lines is a line reader for
  // read_text_file_lines_next.
  const auto rid = ok("open", json{{"path", path}, {"options", {{"write", true}}}}).json();
  const auto lines = ok("read_text_file_lines", json{{"path", path}}).json();
  // The order matters: d is made, renamed to e, then removed; g.txt is copied before it is
  // truncated; rid is closed only after every call that uses it.
  const std::vector<std::pair<std::string, json>> calls = {
      {"open", {{"path", path}}},
      {"create", {{"path", allowed("new.txt").string()}}},
      {"mkdir", {{"path", allowed("d").string()}}},
      {"read_dir", {{"path", allowed().string()}}},
      {"read", {{"rid", rid}, {"len", 1}}},
      {"read_file", {{"path", path}}},
      {"read_text_file_lines", {{"path", path}}},
      {"read_text_file_lines_next", {{"rid", lines}}},
      {"rename", {{"oldPath", allowed("d").string()}, {"newPath", allowed("e").string()}}},
      {"remove", {{"path", allowed("e").string()}}},
      {"copy_file", {{"fromPath", path}, {"toPath", allowed("g.txt").string()}}},
      {"seek", {{"rid", rid}, {"offset", 0}, {"whence", 0}}},
      {"stat", {{"path", path}}},
      {"lstat", {{"path", path}}},
      {"fstat", {{"rid", rid}}},
      {"truncate", {{"path", allowed("g.txt").string()}}},
      {"ftruncate", {{"rid", rid}, {"len", 3}}},
      {"write", {{"rid", rid}, {"data", {65}}}},
      {"exists", {{"path", path}}},
      {"size", {{"path", path}}},
      {"close", {{"rid", rid}}},
      {"open", {{"path", allowed("missing").string()}}},  // a failure too
  };
  for (const auto& [command, arguments] : calls) {
    SCOPED_TRACE(command);
    std::atomic<bool> on_worker = false;
    // The callback records whether it runs on one of the app's task workers; every command,
    // including the failing open, is expected to.
    call(command, arguments, {}, [&] { on_worker = app->tasks().is_worker_thread(); });
    EXPECT_TRUE(on_worker);
  }
  std::atomic<bool> on_worker = false;
  // write_file is called on its own because its body is raw bytes with the path in a header.
  call("write_file", shell::RawBytes(bytes_of("w")), platform::HeaderList{{"path", path}},
       [&] { on_worker = app->tasks().is_worker_thread(); });
  EXPECT_TRUE(on_worker);
}

// A link swapped in between the scope check and the open (here through the service's seam, so
// that the race is won every time) never leads a command outside the scopes: the file is opened
// by its name in the folder that was judged, held open since, and a link there is not followed.
TEST_F(FsServiceTest, LinksSwappedInAfterTheCheckLeadNowhereOutside) {
  const fs::path inside = allowed("race");
  const fs::path outside = folder.path / "outside";
  // Makes answers comparable: a refusal gets a prefix, raw bytes become text, and any other
  // success is "ok".
  const auto as_text = [](const Answer& answer) {
    if (!answer.ok) return "refused: " + answer.text();
    if (const auto* bytes = std::get_if<shell::RawBytes>(&answer.body)) return std::string(bytes->begin(), bytes->end());
    return std::string("ok");
  };
  struct Command {
    std::string name;
    bool on_folder;  // the command's path names a folder
    std::function<std::string(const fs::path&)> run;
  };
  const std::vector<Command> commands = {
      {"read_file", false, [&](const fs::path& p) { return as_text(call("read_file", json{{"path", p.string()}})); }},
      {"open and read", false,
       [&](const fs::path& p) {
         const Answer opened = call("open", json{{"path", p.string()}});
         if (!opened.ok) return as_text(opened);
         const Answer chunk = call("read", json{{"rid", opened.json()}, {"len", 6}});
         // Only the first 6 bytes are data: the rest is padding and the count.
         return std::string(chunk.bytes().begin(), chunk.bytes().begin() + 6);
       }},
      {"read_text_file_lines", false,
       [&](const fs::path& p) {
         const Answer opened = call("read_text_file_lines", json{{"path", p.string()}});
         if (!opened.ok) return as_text(opened);
         const auto line = call("read_text_file_lines_next", json{{"rid", opened.json()}}).bytes();
         // Drops the trailing 0 byte that ends each line.
         return std::string(line.begin(), line.end() - 1);
       }},
      {"copy_file", false,
       [&](const fs::path& p) {
         const Answer copied = call("copy_file", json{{"fromPath", p.string()}, {"toPath", (inside / "copy.txt").string()}});
         // The copy lands inside, so its content shows whether the outside secret was read.
         return copied.ok ? folder.read("allowed/race/copy.txt") : as_text(copied);
       }},
      {"write_file", false,
       [&](const fs::path& p) {
         return as_text(call("write_file", shell::RawBytes(bytes_of("written")), platform::HeaderList{{"path", p.string()}}));
       }},
      {"truncate", false, [&](const fs::path& p) { return as_text(call("truncate", json{{"path", p.string()}})); }},
      {"open to write", false,
       [&](const fs::path& p) {
         return as_text(call("open", json{{"path", p.string()}, {"options", {{"write", true}, {"truncate", true}}}}));
       }},
      {"read_dir", true,
       [&](const fs::path& p) {
         const Answer listed = call("read_dir", json{{"path", p.string()}});
         if (!listed.ok) return as_text(listed);
         std::string names;
         for (const auto& entry : listed.json()) names += entry["name"].get<std::string>() + ";";
         return names;
       }},
  };
  enum class Swap { LastComponent, Folder };
  for (const Swap swap : {Swap::LastComponent, Swap::Folder}) {
    for (const auto& command : commands) {
      // Folder commands run only in the folder swap, since the link at the end of the path leads
      // to a file.
      if (command.on_folder && swap == Swap::LastComponent) continue;
      SCOPED_TRACE(command.name + (swap == Swap::Folder ? " through a folder" : " through the last component"));
      // Both trees are rebuilt each time because the last swap renamed or replaced entries.
      fs::remove_all(inside);
      fs::remove_all(outside);
      fs::create_directories(inside / "dir" / "sub");
      fs::create_directories(outside / "dir" / "sub");
      folder.write("allowed/race/inside.txt", "inside");
      folder.write("allowed/race/dir/inside.txt", "inside");
      folder.write("outside/secret.txt", "secret");
      folder.write("outside/dir/inside.txt", "secret");
      folder.write("outside/dir/sub/secret-listing", "secret");
      fs::create_symlink(inside / "inside.txt", inside / "link");
      // The folder swap races a path below dir (dir/sub for a folder command); the last-component
      // swap races the link itself.
      const fs::path target = swap == Swap::Folder ? inside / "dir" / (command.on_folder ? "sub" : "inside.txt")
                                                   : inside / "link";
      bool swapped = false;
      // The seam is called for every checked path (copy_file checks two), so the swap happens only
      // for the target and only once.
      service->set_after_check([&](const fs::path& given) {
        if (given != target || swapped) return;
        swapped = true;
        // One swap replaces the link to inside.txt with a link to the outside secret. The other
        // renames dir away and puts a link to outside/dir in its place, so the same path now leads
        // outside.
        if (swap == Swap::LastComponent) {
          fs::remove(inside / "link");
          fs::create_symlink(outside / "secret.txt", inside / "link");
        } else {
          fs::rename(inside / "dir", inside / "dir-before");
          fs::create_symlink(outside / "dir", inside / "dir");
        }
      });
      const std::string seen = command.run(target);
      EXPECT_TRUE(swapped);
      // Neither the answer nor the outside files may show a trace of the outside: nothing read
      // from it, nothing written over it.
      EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
      EXPECT_EQ(folder.read("outside/secret.txt"), "secret");
      EXPECT_EQ(folder.read("outside/dir/inside.txt"), "secret");
      // The command acts on the folder it judged, which the swap renamed: it is answered.
      if (swap == Swap::Folder) {
        // The judged folder still exists as dir-before, so the command must answer rather than
        // refuse; after a last-component swap a refusal is acceptable.
        EXPECT_FALSE(seen.starts_with("refused")) << seen;
      }
    }
  }
  // Clears the seam so later calls are not intercepted.
  service->set_after_check({});
}

// Every folder and file below `root`, links not followed: path -> "folder", "link to ..." or the content.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> found;
  // The iterator does not follow folder links by default, so a link is recorded once as "link to"
  // its target and never descended.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Paths relative to root, so two snapshots of the same tree compare equal.
    const auto relative = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      found[relative] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      found[relative] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      found[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return found;
}

// Every path command, with a folder on its path (or the link at its end) swapped for a link to a
// folder outside the scopes between the check and the use: the command acts on the folder it
// judged, which the swap only renamed, so it answers about the inside and nothing outside
// changes. Each row names the raced path, what the page gets, and the answer expected.
TEST_F(FsServiceTest, EveryPathCommandActsOnTheFolderItJudged) {
  const fs::path race = allowed("race");
  const fs::path outside = folder.path / "outside";
  const auto in = [&](const std::string& relative) { return (race / relative).string(); };
  // JSON answers are dumped, so a null answer reads "null" and a boolean reads "false" or "true".
  const auto shown = [](const Answer& answer) -> std::string {
    if (!answer.ok) return "refused: " + answer.text();
    if (const auto* bytes = std::get_if<shell::RawBytes>(&answer.body)) return std::string(bytes->begin(), bytes->end());
    return answer.json().dump();
  };
  // Adds options only when given, so the command sees its defaults otherwise.
  const auto path_call = [&](const std::string& command, const std::string& relative, json options = nullptr) {
    json arguments{{"path", in(relative)}};
    if (!options.is_null()) arguments["options"] = options;
    return shown(call(command, arguments));
  };
  // Writes "written" as a raw body, with the path and the options text in headers.
  const auto write_call = [&](const std::string& command, const std::string& relative, const std::string& options) {
    return shown(call(command, shell::RawBytes(bytes_of("written")),
                      platform::HeaderList{{"path", in(relative)}, {"options", options}}));
  };
  const auto listing = [&](const std::string& relative) {
    const Answer listed = call("read_dir", json{{"path", in(relative)}});
    if (!listed.ok) return shown(listed);
    std::string names;
    for (const auto& entry : listed.json()) names += entry["name"].get<std::string>() + ";";
    return names;
  };
  // Opens with one command, then calls next with the returned rid and the extra arguments.
  const auto first_bytes = [&](const std::string& command, const std::string& next, json next_arguments,
                               const std::string& relative) {
    const Answer opened = call(command, json{{"path", in(relative)}});
    if (!opened.ok) return shown(opened);
    next_arguments["rid"] = opened.json();
    return shown(call(next, next_arguments));
  };
  // A success is reduced to "opened", because the rid differs between runs.
  const auto opened = [](const std::string& answer) { return answer.starts_with("refused") ? answer : "opened"; };
  const auto size_of = [&](const std::string& command, const std::string& relative) {
    const Answer answer = call(command, json{{"path", in(relative)}});
    return answer.ok ? "size " + answer.json()["size"].dump() : shown(answer);
  };
  struct Row {
    std::string name;
    std::string raced;  // the path (below race) whose check the swap follows
    std::function<std::string()> run;
    std::string expected;
  };
  // Expected answers come from the judged inside tree. exists of dir/only-outside.txt is false
  // because that file is only outside. size of dir/sub is 2, the bytes of inside-listing. Through
  // the link, 5 is the length of "plain". The line reader's answer "inside" keeps its 0 end byte.
  const std::vector<Row> rows = {
      {"read_file", "dir/inside.txt", [&] { return path_call("read_file", "dir/inside.txt"); }, "inside"},
      {"read_text_file", "dir/inside.txt", [&] { return path_call("read_text_file", "dir/inside.txt"); }, "inside"},
      {"open and read", "dir/inside.txt",
       [&] { return first_bytes("open", "read", json{{"len", 6}}, "dir/inside.txt").substr(0, 6); }, "inside"},
      {"read_text_file_lines", "dir/inside.txt",
       [&] { return first_bytes("read_text_file_lines", "read_text_file_lines_next", json::object(), "dir/inside.txt"); },
       std::string("inside\0", 7)},
      {"read_dir", "dir/sub", [&] { return listing("dir/sub"); }, "inside-listing;"},
      {"stat", "dir/inside.txt", [&] { return size_of("stat", "dir/inside.txt"); }, "size 6"},
      {"lstat", "dir/inside.txt", [&] { return size_of("lstat", "dir/inside.txt"); }, "size 6"},
      {"exists", "dir/only-outside.txt", [&] { return path_call("exists", "dir/only-outside.txt"); }, "false"},
      {"size", "dir/sub", [&] { return path_call("size", "dir/sub"); }, "2"},
      // The swapped folder itself is the entry: the link now in its place is not followed.
      {"read_dir of the swapped folder", "dir", [&] { return listing("dir"); },
       "refused: failed to read directory at path: " + in("dir") +
           " with error: Not a directory (os error 20)"},
      {"copy_file from", "dir/inside.txt",
       [&] {
         const Answer copied = call("copy_file", json{{"fromPath", in("dir/inside.txt")}, {"toPath", in("copy.txt")}});
         return copied.ok ? folder.read("allowed/race/copy.txt") : shown(copied);
       },
       "inside"},
      {"copy_file to", "dir/copy.txt",
       [&] { return shown(call("copy_file", json{{"fromPath", in("plain.txt")}, {"toPath", in("dir/copy.txt")}})); },
       "null"},
      {"write_file new", "dir/new.txt", [&] { return write_call("write_file", "dir/new.txt", "{}"); }, "null"},
      {"write_text_file over", "dir/inside.txt",
       [&] { return write_call("write_text_file", "dir/inside.txt", R"({"create":false})"); }, "null"},
      {"write_file append", "dir/inside.txt",
       [&] { return write_call("write_file", "dir/inside.txt", R"({"append":true})"); }, "null"},
      {"truncate", "dir/inside.txt", [&] { return path_call("truncate", "dir/inside.txt"); }, "null"},
      {"create", "dir/new.txt", [&] { return opened(path_call("create", "dir/new.txt")); }, "opened"},
      {"open to write", "dir/inside.txt",
       [&] { return opened(path_call("open", "dir/inside.txt", json{{"write", true}, {"truncate", true}})); },
       "opened"},
      {"remove", "dir/inside.txt", [&] { return path_call("remove", "dir/inside.txt"); }, "null"},
      {"remove recursive", "dir/sub", [&] { return path_call("remove", "dir/sub", json{{"recursive", true}}); }, "null"},
      {"rename from", "dir/inside.txt",
       [&] { return shown(call("rename", json{{"oldPath", in("dir/inside.txt")}, {"newPath", in("moved.txt")}})); },
       "null"},
      {"rename to", "dir/moved.txt",
       [&] { return shown(call("rename", json{{"oldPath", in("plain.txt")}, {"newPath", in("dir/moved.txt")}})); },
       "null"},
      {"mkdir", "dir/made", [&] { return path_call("mkdir", "dir/made"); }, "null"},
      {"mkdir recursive", "dir/made/deeper",
       [&] { return path_call("mkdir", "dir/made/deeper", json{{"recursive", true}}); }, "null"},
      // The link at the end of the path is swapped for one to the outside file.
      {"stat through a link", "link", [&] { return size_of("stat", "link"); }, "size 5"},
      {"exists through a link", "dangling", [&] { return path_call("exists", "dangling"); }, "false"},
      {"read_file through a link", "link", [&] { return path_call("read_file", "link"); }, "plain"},
      {"size through a link", "link", [&] { return path_call("size", "link"); }, "5"},
      {"read_dir through a link", "folder-link", [&] { return listing("folder-link"); }, "inside-listing;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(race);
    fs::remove_all(outside);
    fs::create_directories(race / "dir" / "sub");
    fs::create_directories(outside / "dir" / "sub");
    folder.write("allowed/race/plain.txt", "plain");
    folder.write("allowed/race/dir/inside.txt", "inside");
    folder.write("allowed/race/dir/sub/inside-listing", "in");
    folder.write("outside/dir/inside.txt", "secret!!");
    folder.write("outside/dir/only-outside.txt", "secret");
    folder.write("outside/dir/sub/secret-listing", "secret");
    fs::create_symlink(race / "plain.txt", race / "link");
    fs::create_symlink(race / "missing.txt", race / "dangling");
    fs::create_symlink(race / "dir" / "sub", race / "folder-link");
    const auto outside_before = tree_of(outside);
    bool swapped = false;
    service->set_after_check([&](const fs::path& given) {
      if (swapped || given != race / row.raced) return;
      swapped = true;
      // Raced paths under dir swap the folder; the others replace the link at the end with one to
      // the outside folder or file.
      if (row.raced.starts_with("dir")) {
        fs::rename(race / "dir", race / "dir-before");
        fs::create_symlink(outside / "dir", race / "dir");
      } else {
        fs::remove(race / row.raced);
        fs::create_symlink(row.raced == "folder-link" ? outside / "dir" / "sub" : outside / "dir" / "only-outside.txt",
                           race / row.raced);
      }
    });
    EXPECT_EQ(row.run(), row.expected);
    EXPECT_TRUE(swapped);
    // An unchanged outside snapshot shows that no write, remove, rename or mkdir landed there.
    EXPECT_EQ(tree_of(outside), outside_before);
  }
  service->set_after_check({});
}

// The system reads a path only up to a NUL, so "ok.txt\0/etc/passwd" would name ok.txt: a path
// holding one is refused, in every argument that takes a path and in the write header.
TEST_F(FsServiceTest, PathsWithANulAreRefused) {
  folder.write("allowed/ok.txt", "ok");
  const std::string with_nul = allowed("ok.txt").string() + std::string(1, '\0') + "/etc/passwd";
  const std::string refusal = "the path must not contain a NUL character";
  EXPECT_EQ(refused("read_file", json{{"path", with_nul}}), refusal);
  // The same NUL is refused inside a file URL and, below, when the write header's %00 decodes to
  // one.
  EXPECT_EQ(refused("exists", json{{"path", "file://" + with_nul}}), refusal);
  EXPECT_EQ(refused("rename", json{{"oldPath", allowed("ok.txt").string()}, {"newPath", with_nul}}), refusal);
  EXPECT_EQ(refused("write_file", shell::RawBytes(bytes_of("x")),
                    platform::HeaderList{{"path", allowed("ok.txt").string() + "%00/etc/passwd"}}),
            refusal);
  // The file named before the NUL was not touched.
  EXPECT_EQ(folder.read("allowed/ok.txt"), "ok");
}

// A link outside the scopes that leads into them may be read through, but the commands that act
// on a link itself (remove, rename, lstat) would reach outside: they are refused.
TEST_F(FsServiceTest, ALinkOutsideTheScopesIsNotActedOnThroughWhereItLeads) {
  // The link lies outside the scopes but leads to an allowed file: reading and stat go through it.
  // remove, lstat and rename would act on the link itself, so they are refused and it survives.
  folder.write("allowed/f.txt", "in");
  const fs::path link = folder.path / "outside-link";
  fs::create_symlink(allowed("f.txt"), link);
  EXPECT_EQ(ok("read_file", json{{"path", link.string()}}).bytes(), bytes_of("in"));
  EXPECT_EQ(ok("stat", json{{"path", link.string()}}).json()["size"], 2);
  for (const auto& [command, arguments] : std::vector<std::pair<std::string, json>>{
           {"remove", {{"path", link.string()}}},
           {"lstat", {{"path", link.string()}}},
           {"rename", {{"oldPath", link.string()}, {"newPath", allowed("moved").string()}}},
       }) {
    EXPECT_EQ(refused(command, arguments), "forbidden path: " + link.string()) << command;
  }
  EXPECT_TRUE(fs::is_symlink(link));
}

// Without options the file is read-only, so write fails with the system's bad-descriptor error.
// After close the rid is gone: a second close and fstat are refused.
TEST_F(FsServiceTest, OpenWithoutOptionsIsReadOnly) {
  folder.write("allowed/a.txt", "x");
  const auto rid = ok("open", json{{"path", allowed("a.txt").string()}}).json();
  EXPECT_EQ(refused("write", json{{"rid", rid}, {"data", {65, 66}}}),
            "failed to write bytes to file with error: Bad file descriptor (os error 9)");

  const auto writable = ok("open", json{{"path", allowed("a.txt").string()}, {"options", {{"write", true}}}}).json();
  EXPECT_EQ(ok("write", json{{"rid", writable}, {"data", {65, 66}}}).json(), 2);
  EXPECT_EQ(folder.read("allowed/a.txt"), "AB");
  EXPECT_EQ(ok("close", json{{"rid", writable}}).json(), nullptr);
  EXPECT_EQ(refused("close", json{{"rid", writable}}), "The resource id " + writable.dump() + " is invalid.");
  EXPECT_EQ(refused("fstat", json{{"rid", writable}}), "The resource id " + writable.dump() + " is invalid.");
}

// A missing file cannot be opened plainly. Asking to create without write access is the system's
// invalid-argument error. The create command makes the file writable, as the write shows, but does
// not make missing folders.
TEST_F(FsServiceTest, OpenFlagRulesAndCreate) {
  const auto missing = allowed("missing.txt").string();
  EXPECT_EQ(refused("open", json{{"path", missing}}),
            "failed to open file at path: " + missing + " with error: No such file or directory (os error 2)");
  // Creating without write access is an invalid argument.
  EXPECT_EQ(refused("open", json{{"path", missing}, {"options", {{"create", true}}}}),
            "failed to open file at path: " + missing + " with error: Invalid argument (os error 22)");
  const auto rid = ok("create", json{{"path", missing}}).json();
  ok("write", json{{"rid", rid}, {"data", {104, 105}}});
  EXPECT_EQ(folder.read("allowed/missing.txt"), "hi");
  const auto no_folder = allowed("no/such/file.txt").string();
  EXPECT_EQ(refused("create", json{{"path", no_folder}}),
            "failed to create file at path: " + no_folder + " with error: No such file or directory (os error 2)");
}

TEST_F(FsServiceTest, LinesDropLineEndsAndTheReaderClosesAtTheEnd) {
  // "\r\n" and "\n" both end lines, an empty line is just {0}, and the last line needs no line
  // end. {1} marks the end and closes the reader, so the next call is refused.
  folder.write("allowed/lines.txt", "one\r\ntwo\n\nlast");
  const auto rid = ok("read_text_file_lines", json{{"path", allowed("lines.txt").string()}}).json();
  const std::vector<std::vector<uint8_t>> expected = {
      {'o', 'n', 'e', 0}, {'t', 'w', 'o', 0}, {0}, {'l', 'a', 's', 't', 0}, {1}};
  for (const auto& line : expected) EXPECT_EQ(ok("read_text_file_lines_next", json{{"rid", rid}}).bytes(), line);
  EXPECT_EQ(refused("read_text_file_lines_next", json{{"rid", rid}}),
            "The resource id " + rid.dump() + " is invalid.");
}

// Covers write_file and write_text_file: the path and options travel in headers, and the body is
// the data.
TEST_F(FsServiceTest, WriteFileBodiesHeadersAndOptions) {
  const auto target = allowed("w.txt").string();
  const auto header = [&](std::string options = "") {
    platform::HeaderList headers{{"path", target}};
    if (!options.empty()) headers.emplace_back("options", options);
    return headers;
  };
  ok("write_file", shell::RawBytes(bytes_of("first")), header());
  EXPECT_EQ(folder.read("allowed/w.txt"), "first");
  // Numbers in a JSON array body are written as bytes and other members skipped: 45 and 43 add
  // "-+", appended to "first".
  ok("write_text_file", json::array({45, "skipped", 43}), header(R"({"append":true})"));
  EXPECT_EQ(folder.read("allowed/w.txt"), "first-+");
  // Options that are not JSON fall back to the defaults, which truncate.
  ok("write_file", shell::RawBytes(bytes_of("new")), header("not json"));  // defaults: truncate
  EXPECT_EQ(folder.read("allowed/w.txt"), "new");

  // Appending creates a missing file; create false fails on one.
  ok("write_file", shell::RawBytes(bytes_of("a")),
     platform::HeaderList{{"path", allowed("appended.txt").string()}, {"options", R"({"append":true})"}});
  EXPECT_EQ(folder.read("allowed/appended.txt"), "a");
  const auto absent = allowed("absent.txt").string();
  EXPECT_EQ(refused("write_file", shell::RawBytes(bytes_of("a")),
                    platform::HeaderList{{"path", absent}, {"options", R"({"create":false})"}}),
            "failed to open file at path: " + absent + " with error: No such file or directory (os error 2)");

  // A JSON body, a missing path header and a header that does not decode to UTF-8 are each refused
  // before any file is opened.
  EXPECT_EQ(refused("write_file", json{{"path", target}}, header()), "unexpected invoke body");
  EXPECT_EQ(refused("write_file", shell::RawBytes{}), "missing file path");
  EXPECT_EQ(refused("write_file", shell::RawBytes{}, platform::HeaderList{{"path", "%FF"}}), "path is not a valid UTF-8");
  // The header is percent-decoded.
  std::string encoded = allowed("sp ace.txt").string();
  encoded.replace(encoded.find(' '), 1, "%20");
  ok("write_file", shell::RawBytes(bytes_of("s")), platform::HeaderList{{"path", encoded}});
  EXPECT_EQ(folder.read("allowed/sp ace.txt"), "s");
}

// A place outside the allowed folder, a denied name inside it, and a folder differing only in
// letter case are all refused, for reading and for exists alike.
TEST_F(FsServiceTest, ScopesRefuseOtherPlacesCaseAndDeniedNames) {
  folder.write("outside.txt", "no");
  folder.write("allowed/secret.txt", "no");
  fs::create_directory(folder.path / "Allowed");
  folder.write("Allowed/a.txt", "no");
  for (const auto& path : {folder.path / "outside.txt", allowed("secret.txt"), folder.path / "Allowed" / "a.txt"}) {
    EXPECT_EQ(refused("read_file", json{{"path", path.string()}}), "forbidden path: " + path.string());
    EXPECT_EQ(refused("exists", json{{"path", path.string()}}), "forbidden path: " + path.string());
  }
  // copy_file checks both ends; the refusal names the destination outside.
  EXPECT_EQ(refused("copy_file", json{{"fromPath", allowed("x").string()}, {"toPath", (folder.path / "y").string()}}),
            "forbidden path: " + (folder.path / "y").string());

  // A ".." path fails while the arguments are read; the same place as a file URL is checked.
  const auto dotted = allowed("sub/../a.txt").string();
  EXPECT_TRUE(refused("exists", json{{"path", dotted}}).starts_with("invalid args `path` for command `exists`"));
  fs::create_directory(allowed("sub"));
  // As a file URL the ".." resolves to allowed/a.txt: false before that file exists, true after.
  EXPECT_EQ(ok("exists", json{{"path", "file://" + dotted}}).json(), false);
  folder.write("allowed/a.txt", "yes");
  EXPECT_EQ(ok("exists", json{{"path", "file://" + dotted}}).json(), true);

  // What the user picked joins the service's own scope.
  service->scope().allow_file(folder.path / "outside.txt");
  EXPECT_EQ(ok("read_file", json{{"path", (folder.path / "outside.txt").string()}}).bytes(), bytes_of("no"));
}

// stat, lstat, read_dir and size on a file, a folder and a link.
TEST_F(FsServiceTest, StatDetailsFolderListingAndSize) {
  folder.write("allowed/f.txt", "12345");
  fs::create_directory(allowed("sub"));
  folder.write("allowed/sub/g.txt", "123");
  fs::create_symlink(allowed("f.txt"), allowed("link"));

  const auto details = ok("stat", json{{"path", allowed("sub").string()}}).json();
  EXPECT_EQ(details["isDirectory"], true);
  // The folder's attribute bit 16 is set, while the fields listed below come back null.
  EXPECT_EQ(details["fileAttribues"].get<uint64_t>() & 16, 16u);
  for (const char* member : {"dev", "ino", "mode", "nlink", "uid", "gid", "rdev", "blksize", "blocks"}) {
    EXPECT_TRUE(details[member].is_null()) << member;
  }
  const auto text = std::get<shell::JsonText>(ok("stat", json{{"path", allowed("f.txt").string()}}).body).text;
  // The JSON text is compared from its start, so the member order up to mtime is fixed.
  EXPECT_TRUE(text.starts_with(R"({"isFile":true,"isDirectory":false,"isSymlink":false,"size":5,"mtime":)")) << text;
  EXPECT_EQ(ok("lstat", json{{"path", allowed("link").string()}}).json()["isSymlink"], true);

  auto listing = ok("read_dir", json{{"path", allowed().string()}}).json();
  std::map<std::string, json> by_name;
  for (auto& entry : listing) by_name[entry["name"]] = entry;
  // f.txt, sub and link; the link is listed as a link, not as the file it leads to.
  EXPECT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name["sub"], (json{{"name", "sub"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
  EXPECT_EQ(by_name["link"]["isSymlink"], true);
  EXPECT_EQ(by_name["link"]["isFile"], false);

  // A folder's size counts the files below it: only g.txt, 3 bytes.
  EXPECT_EQ(ok("size", json{{"path", allowed("sub").string()}}).json(), 3);
  EXPECT_EQ(ok("size", json{{"path", allowed("f.txt").string()}}).json(), 5);
}

// mkdir with recursive makes every missing level, and without it an existing folder fails. remove
// needs recursive for a non-empty folder. Removing a missing path fails at the metadata step.
// truncate to 4 keeps "copy", and ftruncate without len empties the file.
TEST_F(FsServiceTest, FolderCommands) {
  ok("mkdir", json{{"path", allowed("a/b/c").string()}, {"options", {{"recursive", true}}}});
  EXPECT_TRUE(fs::is_directory(allowed("a/b/c")));
  const auto exists = allowed("a").string();
  EXPECT_EQ(refused("mkdir", json{{"path", exists}}),
            "failed to create directory at path: " + exists + " with error: File exists (os error 17)");
  EXPECT_EQ(refused("remove", json{{"path", exists}}),
            "failed to remove path: " + exists + " with error: Directory not empty (os error 39)");
  ok("rename", json{{"oldPath", exists}, {"newPath", allowed("moved").string()}});
  ok("remove", json{{"path", allowed("moved").string()}, {"options", {{"recursive", true}}}});
  EXPECT_FALSE(fs::exists(allowed("moved")));
  const auto gone = allowed("gone").string();
  EXPECT_EQ(refused("remove", json{{"path", gone}}),
            "failed to get metadata of path: " + gone + " with error: No such file or directory (os error 2)");

  folder.write("allowed/src.txt", "copy me");
  ok("copy_file", json{{"fromPath", allowed("src.txt").string()}, {"toPath", allowed("dst.txt").string()}});
  EXPECT_EQ(folder.read("allowed/dst.txt"), "copy me");
  ok("truncate", json{{"path", allowed("dst.txt").string()}, {"len", 4}});
  EXPECT_EQ(folder.read("allowed/dst.txt"), "copy");
  const auto rid = ok("open", json{{"path", allowed("dst.txt").string()}, {"options", {{"write", true}}}}).json();
  ok("ftruncate", json{{"rid", rid}});
  EXPECT_EQ(folder.read("allowed/dst.txt"), "");

  // A link that leads to itself leads nowhere: following it meets the system's error, and the
  // link itself can be removed.
  const auto loop = allowed("loop").string();
  // The relative target "loop" names the link itself.
  fs::create_symlink("loop", loop);
  EXPECT_EQ(refused("stat", json{{"path", loop}}),
            "failed to get metadata of path: " + loop + " with error: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(ok("lstat", json{{"path", loop}}).json()["isSymlink"], true);
  ok("remove", json{{"path", loop}});
  EXPECT_FALSE(fs::is_symlink(loop));
}

// handle_command returns false for a command it does not know, instead of answering it.
TEST_F(FsServiceTest, UnknownCommandsAreNotTaken) {
  shell::CommandInvocation invocation;
  invocation.command = "watch";
  EXPECT_FALSE(service->handle_command(app, invocation));
}

}  // namespace
}  // namespace weft::fs_dialog::testing
