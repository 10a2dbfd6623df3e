// Temporary folders, file bytes and small databases for the storage tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "support/TempDir.h"

// Reads the whole file unformatted. A file that cannot be opened gives an empty vector rather than
// an error, so a wrong path shows up only in what the caller does with the bytes.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // trunc drops the old content first, so writing fewer bytes than the file held leaves no old
    // tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A database created with this info has to be connected to with the same password, algorithm and
// mode.
inline TVDBCryptoInfo Aes256(const std::string& password)
{
    TVDBCryptoInfo info;
    info.Password = password;
    info.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    info.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    return info;
}

// Runs f and expects an EVDBException with the given native code.
template <typename F> void ExpectNativeError(std::int32_t code, F&& f)
{
    try {
        f();
        // Reached only when f returns normally. Exceptions of other types are not caught here and
        // fail the test through the framework.
        ADD_FAILURE() << "no exception, expected native error " << code;
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), code) << e.what();
    }
}
