// The _scrivane extension module. It uses only the CPython stable ABI, so one build serves every
// interpreter from 3.8 on. Every function releases the interpreter lock while it converts.
#include <Python.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "scrivane/backend/kestrum_backend.h"
#include "scrivane/cli.h"
#include "scrivane/emit/markdown.h"
#include "scrivane/emit/text.h"
#include "scrivane/emit/typst.h"
#include "scrivane/files.h"
#include "scrivane/page_ranges.h"
#include "scrivane/parallel.h"
#include "scrivane/pipeline.h"
#include "scrivane/text/spelling.h"
#include "scrivane/text/unicode.h"

namespace {

using scrivane::Caveman;
using scrivane::Document;
using scrivane::Error;

// Created once per process when the module is first executed.
PyObject* scanned_document = nullptr;
// Raised for a broken invariant inside the library. It derives from BaseException so that an
// ordinary `except Exception` does not swallow it.
PyObject* internal_fault = nullptr;

// Docstring of the ScannedDocument exception type that exec_module creates; raise_error raises
// that type for a Scanned error.
constexpr char kScannedDoc[] = "The PDF is image-only, which this pipeline does not handle.";

// The outcome of work done without the interpreter lock: a value, a driver error, or a fault.
template <class T>
struct Outcome {
  // Each run of without_lock sets exactly one of the three: value on success, error when the work
  // returns one, fault when it throws.
  std::optional<T> value;
  std::optional<Error> error;
  std::optional<std::string> fault;
};

// T is the value type of what `work` returns, which must test true on success and offer `*` and
// `error()`, as std::expected does. `work` runs with the interpreter lock released, so it must not
// touch Python objects or call the Python API.
template <class T, class F>
Outcome<T> without_lock(F&& work) {
  Outcome<T> outcome;
  // Every exception is caught before the lock is taken back, so the thread always returns to the
  // interpreter holding it, even when the work throws.
  PyThreadState* state = PyEval_SaveThread();
  try {
    auto result = work();
    if (result) {
      outcome.value = std::move(*result);
    } else {
      outcome.error = std::move(result.error());
    }
  } catch (const std::exception& e) {
    outcome.fault = e.what();
  } catch (...) {
    outcome.fault = "unknown internal fault";
  }
  PyEval_RestoreThread(state);
  return outcome;
}

// Returns nullptr so that a module function can return its result directly as its own failure
// value.
PyObject* raise_error(const Error& error) {
  PyObject* type = PyExc_ValueError;
  // Checked in this order, so a Scanned error raises ScannedDocument even where the Io check would
  // also hold.
  if (error.get<Error::Io>()) type = PyExc_OSError;
  if (error.get<Error::Scanned>()) type = scanned_document;
  PyErr_SetString(type, error.text().c_str());
  return nullptr;
}

PyObject* raise_fault(const std::string& what) {
  PyErr_SetString(internal_fault, ("internal fault: " + what).c_str());
  return nullptr;
}

// Runs one module function with the interpreter lock held. Converting arguments and results
// allocates; whatever escapes from that (bad_alloc above all) becomes a Python exception here
// instead of unwinding into the interpreter.
template <class F>
PyObject* guarded(F&& body) noexcept {
  // The function is noexcept, so anything that escaped here would end the process; every exception
  // is turned into a Python error instead.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(internal_fault, "internal fault: %s", e.what());
  } catch (...) {
    PyErr_SetString(internal_fault, "internal fault: unknown");
  }
  return nullptr;
}

PyObject* to_str(const std::string& text) {
  // The explicit size keeps embedded NUL bytes. Bytes that are not valid UTF-8 make this return
  // nullptr with UnicodeDecodeError set, which convert_into relies on.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// A str argument as UTF-8, or nullopt with TypeError set.
std::optional<std::string> utf8_argument(PyObject* value, const char* name) {
  // A non-str argument is refused here, before any conversion, with the parameter's name in the
  // message.
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "argument '%s' must be str", name);
    return std::nullopt;
  }
  // The UTF-8 is taken through a new bytes object, released below once copied; a str that cannot
  // be encoded (a lone surrogate, for example) returns nullptr with the interpreter's error
  // already set.
  PyObject* bytes = PyUnicode_AsUTF8String(value);
  if (!bytes) return std::nullopt;
  char* data = nullptr;
  Py_ssize_t size = 0;
  std::optional<std::string> out;
  // The copy into std::string outlives the bytes object, whose buffer is freed by the Py_DecRef
  // below.
  if (PyBytes_AsStringAndSize(bytes, &data, &size) == 0) out.emplace(data, size);
  Py_DecRef(bytes);
  return out;
}

// `text` in quotes with the escapes a debugging display uses.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // Bytes from 0x80 up are copied unchanged, so multi-byte UTF-8 sequences pass through
        // whole.
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// The `caveman` argument as a level: None, "off" and "none" are Off. Every level is accepted; the
// conversion does not compress yet.
std::optional<Caveman> caveman_level(PyObject* value) {
  // nullptr is what the argument parser leaves when `caveman` was not passed at all.
  if (value == nullptr || value == Py_None) return Caveman::Off;
  auto text = utf8_argument(value, "caveman");
  if (!text) return std::nullopt;
  if (*text == "off" || *text == "none") return Caveman::Off;
  if (*text == "light") return Caveman::Light;
  if (*text == "hard") return Caveman::Hard;
  // An unknown level is quoted with debug_quoted, so control characters in it stay visible in the
  // ValueError message.
  std::string message =
      "unknown caveman level " + debug_quoted(*text) + "; expected \"off\", \"light\" or \"hard\"";
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return std::nullopt;
}

// The parsed arguments of one conversion call: the PDF's path and the options the pipeline takes.
struct ConvertCall {
  std::string path;
  scrivane::Options options;
};

// `password` is None or a str.
bool set_password(PyObject* value, std::optional<std::string>& password) {
  // None or an omitted argument leaves `password` as it was; on false an exception is already set.
  if (value == nullptr || value == Py_None) return true;
  auto text = utf8_argument(value, "password");
  if (!text) return false;
  password = std::move(*text);
  return true;
}

// `pages` is None or a str such as "120-135,140", numbered from 1.
bool set_pages(PyObject* value, std::vector<scrivane::PageRange>& pages) {
  if (value == nullptr || value == Py_None) return true;
  auto text = utf8_argument(value, "pages");
  if (!text) return false;
  auto ranges = scrivane::parse_page_ranges(*text);
  // A malformed range is raised as ValueError, its parser's message prefixed with "pages: ".
  if (!ranges) {
    PyErr_SetString(PyExc_ValueError, ("pages: " + ranges.error()).c_str());
    return false;
  }
  pages = std::move(*ranges);
  return true;
}

std::optional<ConvertCall> parse_convert_args(PyObject* args, PyObject* kwargs,
                                              const char* format) {
  // The keyword names must stay in the order of the four O's in `format` ("O|OOO:name"): path is
  // required, the other three optional, by position or keyword; the name after the colon appears
  // in the interpreter's argument errors.
  static const char* keywords[] = {"path", "caveman", "password", "pages", nullptr};
  PyObject* path = nullptr;
  PyObject* caveman = nullptr;
  PyObject* password = nullptr;
  PyObject* pages = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &path,
                                   &caveman, &password, &pages))
    return std::nullopt;
  // Each check below returns nullopt with a Python exception already set, so callers only pass the
  // failure on.
  ConvertCall call;
  auto text = utf8_argument(path, "path");
  if (!text) return std::nullopt;
  call.path = std::move(*text);
  auto level = caveman_level(caveman);
  if (!level) return std::nullopt;
  call.options.caveman = *level;
  if (!set_password(password, call.options.password)) return std::nullopt;
  if (!set_pages(pages, call.options.pages)) return std::nullopt;
  return call;
}

template <class Render>
PyObject* convert_to(PyObject* args, PyObject* kwargs, const char* format, Render render) {
  // The shared body of the four single-format functions: arguments parsed with the lock held,
  // conversion and `render` run without it, the result turned into a str with it again.
  return guarded([&]() -> PyObject* {
    auto call = parse_convert_args(args, kwargs, format);
    if (!call) return nullptr;
    auto outcome = without_lock<std::string>([&]() -> std::expected<std::string, Error> {
      auto doc = scrivane::convert_with(call->path, call->options);
      if (!doc) return std::unexpected(std::move(doc.error()));
      return render(*doc);
    });
    // A fault is checked before an error; at most one of them is set, and when neither is, the
    // value is.
    if (outcome.fault) return raise_fault(*outcome.fault);
    if (outcome.error) return raise_error(*outcome.error);
    return to_str(*outcome.value);
  });
}

PyObject* to_markdown(PyObject*, PyObject* args, PyObject* kwargs) {
  // `front_matter` is Markdown's own: taken off before the arguments every format shares.
  bool front_matter = false;
  PyObject* shared_kwargs = nullptr;
  // `front_matter` is taken off a copy of the caller's dict, because parse_convert_args accepts
  // only its four keywords and would refuse it; the caller's own dict is left unchanged. It is
  // read only as a keyword.
  if (kwargs != nullptr) {
    // A borrowed reference: nothing to release for `flag`.
    PyObject* flag = PyDict_GetItemString(kwargs, "front_matter");
    if (flag != nullptr) {
      int truth = PyObject_IsTrue(flag);
      // A flag whose truth cannot be tested propagates the exception it raised.
      if (truth < 0) return nullptr;
      front_matter = truth == 1;
      shared_kwargs = PyDict_Copy(kwargs);
      if (shared_kwargs == nullptr || PyDict_DelItemString(shared_kwargs, "front_matter") < 0) {
        if (shared_kwargs) Py_DecRef(shared_kwargs);
        return nullptr;
      }
    }
  }
  // The copy, when one was made, is released once parsing has used it, whether the conversion
  // succeeded or not.
  PyObject* out = convert_to(args, shared_kwargs ? shared_kwargs : kwargs, "O|OOO:to_markdown",
                             [front_matter](const Document& d) {
                               return scrivane::emit::markdown::render(d, front_matter);
                             });
  if (shared_kwargs) Py_DecRef(shared_kwargs);
  return out;
}

PyObject* to_json(PyObject*, PyObject* args, PyObject* kwargs) {
  // Compact JSON, unlike the pretty-printed file that render_as writes for batches.
  return convert_to(args, kwargs, "O|OOO:to_json", [](const Document& d) {
    return scrivane::to_json(d, scrivane::JsonLayout::Compact);
  });
}

PyObject* to_typst(PyObject*, PyObject* args, PyObject* kwargs) {
  return convert_to(args, kwargs, "O|OOO:to_typst",
                    [](const Document& d) { return scrivane::emit::typst::render(d); });
}

PyObject* to_text(PyObject*, PyObject* args, PyObject* kwargs) {
  return convert_to(args, kwargs, "O|OOO:to_text",
                    [](const Document& d) { return scrivane::emit::text::render(d); });
}

PyObject* convert_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto call = parse_convert_args(args, kwargs, "O|OOO:convert_json");
    if (!call) return nullptr;
    using Pair = std::pair<std::string, std::string>;
    auto outcome = without_lock<Pair>([&]() -> std::expected<Pair, Error> {
      auto doc = scrivane::convert_with(call->path, call->options);
      if (!doc) return std::unexpected(std::move(doc.error()));
      // Both renderings are built from the same converted document, without the lock, before any
      // Python object is made.
      return Pair{scrivane::emit::markdown::render(*doc),
                  scrivane::to_json(*doc, scrivane::JsonLayout::Compact)};
    });
    if (outcome.fault) return raise_fault(*outcome.fault);
    if (outcome.error) return raise_error(*outcome.error);
    // Each str is built only if the one before it succeeded; on a failure the error set by to_str
    // is returned as nullptr.
    PyObject* markdown = to_str(outcome.value->first);
    PyObject* json = markdown ? to_str(outcome.value->second) : nullptr;
    // PyTuple_Pack takes its own references to both strings, so the local ones are released right
    // after.
    PyObject* pair = json ? PyTuple_Pack(2, markdown, json) : nullptr;
    if (markdown) Py_DecRef(markdown);
    if (json) Py_DecRef(json);
    return pair;
  });
}

// The renderings of a batch: the command line's format names.
std::optional<std::string> render_as(const Document& doc, std::string_view format) {
  // nullopt for any other name; convert_into refuses unknown names before converting, so its call
  // never gets it.
  if (format == "md") return scrivane::emit::markdown::render(doc);
  // Pretty-printed and ended with a newline, as a file on disk, unlike the compact JSON of the
  // single-file functions.
  if (format == "json") return scrivane::to_json(doc, scrivane::JsonLayout::Pretty) + "\n";
  if (format == "typst") return scrivane::emit::typst::render(doc);
  if (format == "text") return scrivane::emit::text::render(doc);
  return std::nullopt;
}

// A batch conversion written to its output file. The file is written beside the target and
// renamed onto it, so that a rerun never takes a half-written file for done.
struct Written {
  // Set even when writing fails, so the result always carries the PDF's page count.
  size_t pages = 0;
  std::error_code failure;  // of creating the directory or writing the file...
  std::string failed_path;  // ...named here
  std::string invalid;      // a rendering that is not UTF-8: refused, as Python would refuse it
};

// Runs without the interpreter lock, so failures are returned in Written and turned into
// exceptions by the caller.
Written write_rendering(const std::filesystem::path& target, std::string text, size_t pages) {
  Written written;
  written.pages = pages;
  // utf8_lossy changes only what is not valid UTF-8, so any difference means the text is not
  // UTF-8; it is kept so that the caller can raise the same UnicodeDecodeError Python would.
  if (scrivane::utf8_lossy(text) != text) {
    written.invalid = std::move(text);
    return written;
  }
  std::error_code code;
  // A bare file name has no parent and creates nothing; create_directories with an error code
  // reports failure in `code` instead of throwing.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), code);
  if (code) {
    written.failure = code;
    written.failed_path = target.parent_path().string();
    return written;
  }
  std::filesystem::path partial = target;
  // For a target "out/a.md" the partial file is "out/.a.md.partial": same directory, so the rename
  // below replaces the target in one step and never leaves it half-written.
  partial.replace_filename("." + target.filename().string() + ".partial");
  written.failure = scrivane::write_file(partial, text);
  // Named before the write, so a failing write reports the partial file; a failing rename
  // overwrites it with the target.
  written.failed_path = partial.string();
  if (!written.failure && ::rename(partial.c_str(), target.c_str()) != 0) {
    // errno is read right after rename, before any other call can change it.
    written.failure = {errno, std::system_category()};
    written.failed_path = target.string();
  }
  if (written.failure) ::unlink(partial.c_str());  // nothing half-done is left behind
  return written;
}

// The OSError that Python's own file functions raise for `code` on `path`.
PyObject* raise_os_error(const std::error_code& code, const std::string& path) {
  // The path becomes the OSError's filename attribute, as in errors from Python's own open().
  PyObject* name = to_str(path);
  if (!name) return nullptr;
  // Called as OSError(errno, message, filename), the constructor picks the matching subclass
  // (FileNotFoundError for ENOENT, for example).
  PyObject* error =
      PyObject_CallFunction(PyExc_OSError, "isO", code.value(), code.message().c_str(), name);
  Py_DecRef(name);
  if (!error) return nullptr;
  // Raised with the instance's own type, so that subclass is what an except clause sees, not plain
  // OSError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
  Py_DecRef(error);
  return nullptr;
}

PyObject* convert_into(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // Unlike the conversion functions, this takes `output` and `format` and no `pages`: the whole
    // document is always converted.
    static const char* keywords[] = {"path", "output", "format", "caveman", "password", nullptr};
    PyObject* path_arg = nullptr;
    PyObject* output_arg = nullptr;
    PyObject* format_arg = nullptr;
    PyObject* caveman = nullptr;
    PyObject* password = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|OO:_convert_into",
                                     const_cast<char**>(keywords), &path_arg, &output_arg,
                                     &format_arg, &caveman, &password))
      return nullptr;
    auto path = utf8_argument(path_arg, "path");
    if (!path) return nullptr;
    auto output = utf8_argument(output_arg, "output");
    if (!output) return nullptr;
    auto format = utf8_argument(format_arg, "format");
    if (!format) return nullptr;
    // The format is checked before any conversion, so a wrong name costs nothing and render_as
    // cannot return nullopt inside the work below.
    if (*format != "md" && *format != "json" && *format != "typst" && *format != "text") {
      std::string message = "unknown format " + debug_quoted(*format) +
                            "; expected \"md\", \"json\", \"typst\" or \"text\"";
      PyErr_SetString(PyExc_ValueError, message.c_str());
      return nullptr;
    }
    scrivane::Options options;
    auto level = caveman_level(caveman);
    if (!level) return nullptr;
    options.caveman = *level;
    if (!set_password(password, options.password)) return nullptr;
    // Converting, rendering and writing all leave the interpreter lock to the batch's other
    // threads: each time a thread takes it back it may wait for whoever holds it.
    auto outcome = without_lock<Written>([&]() -> std::expected<Written, Error> {
      auto doc = scrivane::convert_with(*path, options);
      if (!doc) return std::unexpected(std::move(doc.error()));
      // Rendering and writing also run without the lock; only the outcome is turned into Python
      // objects afterwards.
      return write_rendering(*output, *render_as(*doc, *format), doc->page_count);
    });
    if (outcome.fault) return raise_fault(*outcome.fault);
    if (outcome.error) return raise_error(*outcome.error);
    // Checked in this order: a fault, a conversion error, a rendering that is not UTF-8, then a
    // failed directory or write.
    const Written& written = *outcome.value;
    if (!written.invalid.empty()) return to_str(written.invalid);  // raises UnicodeDecodeError
    if (written.failure) return raise_os_error(written.failure, written.failed_path);
    return PyLong_FromSize_t(written.pages);
  });
}

PyObject* extract_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"path", "password", nullptr};
    PyObject* path_arg = nullptr;
    PyObject* password_arg = nullptr;
    // Only path and an optional password: no caveman or pages, since the primitives are dumped
    // without interpretation.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:extract_json", const_cast<char**>(keywords),
                                     &path_arg, &password_arg))
      return nullptr;
    auto path = utf8_argument(path_arg, "path");
    if (!path) return nullptr;
    std::optional<std::string> password;
    if (!set_password(password_arg, password)) return nullptr;
    auto outcome = without_lock<std::string>([&]() -> std::expected<std::string, Error> {
      // The backend is opened directly and its raw primitives extracted, skipping the conversion
      // pipeline.
      auto backend = scrivane::KestrumBackend::open_with_password(*path, password);
      if (!backend) return std::unexpected(std::move(backend.error()));
      auto raw = scrivane::extract_from(**backend, *path);
      if (!raw) return std::unexpected(std::move(raw.error()));
      scrivane::JsonWriter out(scrivane::JsonLayout::Compact);
      scrivane::write_json(out, *raw);
      return out.take();
    });
    if (outcome.fault) return raise_fault(*outcome.fault);
    if (outcome.error) return raise_error(*outcome.error);
    return to_str(*outcome.value);
  });
}

PyObject* limit_threads(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"threads", nullptr};
    Py_ssize_t threads = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "n:_limit_threads", const_cast<char**>(keywords),
                                     &threads))
      return nullptr;
    // Refused before the cast to size_t, where a negative count would wrap to a huge cap.
    if (threads < 0) {
      PyErr_SetString(PyExc_ValueError, "threads must not be negative");
      return nullptr;
    }
    // Per the docstring, 0 removes the cap.
    scrivane::limit_parallelism(static_cast<size_t>(threads));
    Py_IncRef(Py_None);
    return Py_None;
  });
}

PyObject* load_spelling(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"language", nullptr};
    // Defaults to None, so an omitted argument and an explicit None both look up the dictionary
    // for a PDF that states no language.
    PyObject* language_arg = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:_load_spelling",
                                     const_cast<char**>(keywords), &language_arg))
      return nullptr;
    std::optional<std::string> language;
    if (language_arg != Py_None) {
      language = utf8_argument(language_arg, "language");
      if (!language) return nullptr;
    }
    // The work never returns an error, so only a fault is checked and the value is always set
    // otherwise.
    auto outcome = without_lock<const scrivane::Spelling*>(
        [&]() -> std::expected<const scrivane::Spelling*, Error> {
          const scrivane::Spelling* found = scrivane::Spelling::find(language);
          // Loading whole here moves the cost of reading the dictionary off the first conversion
          // that needs it.
          if (found) found->load_whole();
          return found;
        });
    if (outcome.fault) return raise_fault(*outcome.fault);
    const scrivane::Spelling* spelling = *outcome.value;
    // No dictionary installed for the language returns None instead of raising.
    if (!spelling) {
      Py_IncRef(Py_None);
      return Py_None;
    }
    return to_str(spelling->name());
  });
}

// What the first conversion of a process would otherwise pay for, paid on the caller's thread:
// the dictionary of the language the file states, loaded whole, and the file converted once with
// its rendering dropped, which opens the system's font index and font files, FreeType, ICU data
// and the page pool. A file that cannot be converted warms what it reached.
PyObject* warm_up(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"path", "format", "password", nullptr};
    PyObject* path_arg = nullptr;
    PyObject* format_arg = nullptr;
    PyObject* password = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:_warm_up", const_cast<char**>(keywords),
                                     &path_arg, &format_arg, &password))
      return nullptr;
    auto path = utf8_argument(path_arg, "path");
    if (!path) return nullptr;
    // Defaults to "md"; an unknown name renders nothing, since render_as returns nullopt for it.
    std::string format = "md";
    if (format_arg && format_arg != Py_None) {
      auto text = utf8_argument(format_arg, "format");
      if (!text) return nullptr;
      format = std::move(*text);
    }
    scrivane::Options options;
    if (!set_password(password, options.password)) return nullptr;
    auto outcome = without_lock<std::optional<std::string>>(
        [&]() -> std::expected<std::optional<std::string>, Error> {
          std::optional<std::string> name;
          // Opened once: its language and its conversion are read from the same reader.
          auto backend = scrivane::KestrumBackend::open_with_password(*path, options.password);
          // A file that cannot be opened warms nothing and returns None; no exception reaches the
          // caller.
          if (!backend) return name;
          if (const scrivane::Spelling* found = scrivane::Spelling::find((*backend)->language())) {
            found->load_whole();
            name = found->name();
          }
          // The rendering is computed and dropped: only its side effect of loading fonts and data
          // is wanted.
          if (auto doc = scrivane::convert_from(**backend, *path, options)) render_as(*doc, format);
          return name;
        });
    if (outcome.fault) return raise_fault(*outcome.fault);
    // The work never returns an error, so after the fault check the value is set, holding a name
    // or nothing.
    if (!*outcome.value) {
      Py_IncRef(Py_None);
      return Py_None;
    }
    return to_str(**outcome.value);
  });
}

PyObject* run_cli(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* keywords[] = {"args", nullptr};
    PyObject* seq = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_run_cli", const_cast<char**>(keywords),
                                     &seq))
      return nullptr;
    // A str or bytes passes PySequence_Check but would give one argument per character, so both
    // are refused.
    if (PyUnicode_Check(seq) || PyBytes_Check(seq) || !PySequence_Check(seq)) {
      PyErr_SetString(PyExc_TypeError,
                      "argument 'args' must be a sequence of str; a string cannot be taken as a "
                      "sequence of arguments");
      return nullptr;
    }
    Py_ssize_t n = PySequence_Size(seq);
    if (n < 0) return nullptr;
    std::vector<std::string> argv;
    argv.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      // A new reference, released below before any return.
      PyObject* item = PySequence_GetItem(seq, i);
      if (!item) return nullptr;
      // A non-str item yields nullopt with TypeError set, giving the item's index; a str that
      // cannot be encoded yields nullopt with the encoding error set.
      auto text = PyUnicode_Check(item) ? utf8_argument(item, "args") : std::nullopt;
      if (!PyUnicode_Check(item))
        PyErr_Format(PyExc_TypeError, "argument 'args' must be a sequence of str (item %zd is not)",
                     i);
      Py_DecRef(item);
      if (!text) return nullptr;
      argv.push_back(std::move(*text));
    }
    auto outcome =
        without_lock<int>([&]() -> std::expected<int, Error> { return scrivane::run_cli(argv); });
    if (outcome.fault) return raise_fault(*outcome.fault);
    return PyLong_FromLong(*outcome.value);
  });
}

#define SCRIVANE_CONVERT_DOC(name, first, rest)                                           \
  name "(path, caveman=None, password=None, pages=None)\n--\n\n" first                    \
       "\n\n`caveman` strips grammatical scaffolding for models that charge by the "      \
       "token: \"off\" (or None), \"light\" (articles, copulas, stock phrases) or "       \
       "\"hard\" (also prepositions, pronouns and filler, about a quarter fewer words). " \
       "It is offered here because scripting callers are the ones that care about token " \
       "cost. `password` opens a file encrypted with a user password. `pages` converts "  \
       "only those pages, numbered from 1 as PDF viewers number them: \"120-135,140\" "   \
       "(\"120-\" runs to the last page); the blocks keep the page numbers of the whole " \
       "document." rest

// Each function takes keyword arguments, so it is cast through a plain function pointer to
// PyCFunction; METH_KEYWORDS makes the interpreter call it with its kwargs dict. The all-null
// entry ends the table.
PyMethodDef functions[] = {
    {"to_markdown", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_markdown)),
     METH_VARARGS | METH_KEYWORDS,
     SCRIVANE_CONVERT_DOC("to_markdown", "Converts a PDF to Markdown.",
                          "\n\n`front_matter=True` opens the text with a YAML header of the "
                          "paper's title, authors, abstract, keywords and identifiers.")},
    {"to_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_json)),
     METH_VARARGS | METH_KEYWORDS,
     SCRIVANE_CONVERT_DOC(
         "to_json", "Converts a PDF to the document model, as JSON.",
         "\n\nThe Python wrapper parses the JSON into a dictionary; passing JSON across the "
         "boundary keeps the binding free of an object-conversion layer, at a cost that is "
         "irrelevant next to conversion. It takes `caveman` so that the document model carries "
         "the same text as the Markdown would.")},
    {"to_typst", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_typst)),
     METH_VARARGS | METH_KEYWORDS,
     SCRIVANE_CONVERT_DOC("to_typst", "Converts a PDF to Typst markup.", "")},
    {"to_text", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(to_text)),
     METH_VARARGS | METH_KEYWORDS,
     SCRIVANE_CONVERT_DOC("to_text", "Converts a PDF to plain text, for indexing and search.", "")},
    {"convert_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(convert_json)),
     METH_VARARGS | METH_KEYWORDS,
     SCRIVANE_CONVERT_DOC(
         "convert_json",
         "Converts a PDF once, returning its Markdown and its document model as JSON.",
         "\n\nBoth renderings come from a single pipeline run, so callers that want the "
         "structure and the prose no longer convert the same PDF twice.")},
    {"extract_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(extract_json)),
     METH_VARARGS | METH_KEYWORDS,
     "extract_json(path, password=None)\n--\n\nExtracts page primitives without interpreting them, "
     "as JSON. For "
     "diagnostics.\n\nThe result is one object with the members \"fonts\" and \"pages\"; a "
     "Python-level wrapper parses it into dictionaries."},
    {"_convert_into", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(convert_into)),
     METH_VARARGS | METH_KEYWORDS,
     "_convert_into(path, output, format, caveman=None, password=None)\n--\n\nConverts a PDF "
     "to one of the command line's formats (\"md\", \"json\" pretty-printed, \"typst\", "
     "\"text\") and writes it to the file `output` (its directories created; written beside "
     "and renamed into place), returning the PDF's page count. For batch conversion: the "
     "interpreter lock is left for all of it."},
    {"_limit_threads", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(limit_threads)),
     METH_VARARGS | METH_KEYWORDS,
     "_limit_threads(threads)\n--\n\nCaps the threads that conversions in this process use "
     "(0: no cap). Batch workers convert one file per core and take 1."},
    {"_load_spelling", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(load_spelling)),
     METH_VARARGS | METH_KEYWORDS,
     "_load_spelling(language=None)\n--\n\nLoads whole the spelling dictionary that conversions "
     "take for a PDF in `language` (a tag such as \"en-GB\"; None: a PDF that states none), "
     "returning its name, or None when none is installed. A process that converts many files "
     "calls it at start, off the path of the first conversion."},
    {"_warm_up", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(warm_up)),
     METH_VARARGS | METH_KEYWORDS,
     "_warm_up(path, format=\"md\", password=None)\n--\n\nPays on this thread what the first "
     "conversion of the process would: loads whole the spelling dictionary of the language the "
     "PDF `path` states and converts it once, dropping the result. Returns the dictionary's "
     "name, or None. A file that cannot be converted raises nothing. A process that converts many "
     "files calls it at start, off the path of its first conversions."},
    {"_run_cli", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_cli)),
     METH_VARARGS | METH_KEYWORDS,
     "_run_cli(args)\n--\n\nRun the same CLI as the native executable, returning its exit "
     "status."},
    {nullptr, nullptr, 0, nullptr},
};

// Runs through the Py_mod_exec slot each time a module object is executed; the exception types are
// created once per process and reused by later executions.
int exec_module(PyObject* module) {
  if (PyModule_AddStringConstant(module, "__version__", SCRIVANE_VERSION) < 0) return -1;
  if (!scanned_document) {
    // ScannedDocument derives from ValueError, so callers catching ValueError also catch
    // image-only PDFs.
    scanned_document = PyErr_NewExceptionWithDoc("_scrivane.ScannedDocument", kScannedDoc,
                                                 PyExc_ValueError, nullptr);
    if (!scanned_document) return -1;
  }
  if (!internal_fault) {
    internal_fault = PyErr_NewExceptionWithDoc("_scrivane.InternalFault",
                                               "A broken invariant inside the library.",
                                               PyExc_BaseException, nullptr);
    if (!internal_fault) return -1;
  }
  // PyModule_AddObject takes a reference only when it succeeds, so one is added first and given
  // back on failure; the global keeps its own reference for raise_error.
  Py_IncRef(scanned_document);
  if (PyModule_AddObject(module, "ScannedDocument", scanned_document) < 0) {
    Py_DecRef(scanned_document);
    return -1;
  }
  return PyModule_AddFunctions(module, functions);
}

// Multi-phase initialisation: the interpreter creates the module object and then calls exec_module
// on it.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

// A size of 0: the module keeps no per-module state, only the process-wide exception types above.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_scrivane", "", 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

// The entry point is exported whatever the headers say: those of Python 3.8 leave it to the
// default visibility, which this library sets to hidden, and the interpreter would not find it.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__scrivane();

// Returns the definition itself; the interpreter then builds the module and runs its slots.
PyMODINIT_FUNC PyInit__scrivane() {
  return PyModuleDef_Init(&module_def);
}
