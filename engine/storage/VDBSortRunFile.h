// The temporary file of a sort that outgrew its memory: the sorted runs, one byte stream in chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/storage/VDBSpillFile.h"

// A byte stream written once, front to back, in chunks of kChunkSize bytes, and read back by chunk in any
// order. The file is a TVDBSpillFile (no name, mode 0600, in the database's folder or TMPDIR; hook name
// "<label>-sort"), made at the first write and closed with the object. When enciphered, every chunk goes
// through AES-256 in counter mode under a key and nonce drawn for this file alone (kept in memory only),
// the counter starting at the chunk's byte position, so that no clear byte reaches the file. Raises the
// spill file's codes (30386, 30387, 30388) with the system's message.
class TVDBSortRunFile
{
public:
    static constexpr std::size_t kChunkSize = 16384;

    TVDBSortRunFile(std::string databaseFile, bool encipher);
    ~TVDBSortRunFile(); // wipes the key; never throws
    TVDBSortRunFile(const TVDBSortRunFile&) = delete;
    TVDBSortRunFile& operator=(const TVDBSortRunFile&) = delete;

    // Writes chunk (kChunkSize bytes) as chunk number no; the bytes are enciphered in place.
    void WriteChunk(std::int64_t no, std::span<std::uint8_t> chunk);
    // Reads chunk number no (written before) into chunk, deciphered.
    void ReadChunk(std::int64_t no, std::span<std::uint8_t> chunk) const;
    [[nodiscard]] bool Enciphered() const noexcept { return FCipher != nullptr; }

private:
    void Apply(std::int64_t no, std::span<std::uint8_t> chunk) const;

    class TCipher;
    TVDBSpillFile FFile;
    std::unique_ptr<TCipher> FCipher; // null: written as it comes
};
