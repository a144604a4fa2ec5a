#pragma once
// The model catalog: the download server and the SHA-256 digests of every
// model and GPU runtime pack the program accepts. The packager sets them in depth/model_catalog.txt,
// which the build compiles into the program (builtInModelCatalogText); tests
// point downloads at a server of their own through setDownloadCatalog.
//
// Threads: the active catalog is an immutable snapshot behind a mutex; each
// download takes its snapshot once, so replacing it never disturbs a running
// download.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One downloadable model: its ONNX file name and the digests (64 lowercase
// hexadecimal digits) of its ZIP archive and of the ONNX file itself.
struct ModelTableEntry {
    std::string fileName;
    std::string zipDigest;
    std::string fileDigest;
};

// One GPU runtime pack: its kind ("cuda" or "rocm", also its folder name),
// the file name of its gzip tar archive on the server and the archive's
// digest (64 lowercase hexadecimal digits).
struct PackTableEntry {
    std::string kind;
    std::string archive;
    std::string digest;
};

struct DownloadCatalog {
    std::string host;    // host name, optionally ":port", of the HTTPS download server
    std::string caFile;  // PEM file of trusted CAs; empty: the system's trust store
    std::vector<ModelTableEntry> models;
    std::vector<PackTableEntry> packs{};
};

// The entry of a file name (exact, case-sensitive), or null.
const ModelTableEntry* findModelEntry(const DownloadCatalog& catalog, std::string_view fileName);
// The pack of a kind (exact, case-sensitive), or null.
const PackTableEntry* findPackEntry(const DownloadCatalog& catalog, std::string_view kind);

// Parses catalog text: one record per line, fields separated by spaces or tabs,
// '#' starts a comment line, blank lines are skipped.
//   host <host[:port]>
//   ca-file <path>                      (optional)
//   model <file.onnx> <zip digest> <file digest>
//   pack <cuda|rocm> <archive.tar.gz> <archive digest>
// False with the line number and reason in `error` for anything else, a
// missing host, a malformed digest or a model or pack kind listed twice.
bool parseDownloadCatalog(std::string_view text, DownloadCatalog& catalog, std::string& error);

// True when the catalog names a download server that can exist. The shipped
// catalog's placeholder host lies in the reserved ".invalid" domain, which
// never resolves, so such a catalog has no server.
bool hasDownloadServer(const DownloadCatalog& catalog);

// True for the placeholder digest, 64 zeros: no file has it, so a model listed
// with it can be neither downloaded nor verified.
bool isPlaceholderDigest(std::string_view digest);

// True when the model can be installed with this catalog: a download server
// and real digests of both the archive and the model.
bool catalogCanInstall(const DownloadCatalog& catalog, const ModelTableEntry& entry);
// The same for a GPU pack: a download server and a real archive digest.
bool catalogCanInstallPack(const DownloadCatalog& catalog, const PackTableEntry& entry);
// Whether the pack of `kind` ("cuda" or "rocm") can be installed with this
// catalog: listed, and installable as catalogCanInstallPack says.
bool catalogCanInstallPackKind(const DownloadCatalog& catalog, std::string_view kind);

// The text of depth/model_catalog.txt as built into the program.
std::string_view builtInModelCatalogText();

// The catalog downloads use: the built-in one unless replaced. A built-in text
// that does not parse gives an empty catalog (every model then unknown) and an
// ERROR "model_catalog" record in the session log.
std::shared_ptr<const DownloadCatalog> downloadCatalog();
// Replaces the active catalog; null restores the built-in one.
void setDownloadCatalog(std::shared_ptr<const DownloadCatalog> catalog);
