// Random damage to a file's bytes for the tests that feed damaged files to a reader: changed, cut,
// inserted and removed bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

#include <QByteArray>

// Up to maxEdits edits; piece gives the text an insertion puts in at the position it is given.
inline QByteArray MutateBytes(QByteArray bytes, std::mt19937& random, int maxEdits,
                              const std::function<QByteArray(const QByteArray&, qsizetype)>& piece)
{
    const int edits = 1 + static_cast<int>(random() % static_cast<std::uint32_t>(maxEdits));
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const auto at = static_cast<qsizetype>(random() % static_cast<std::uint32_t>(bytes.size()));
        switch (random() % 4) {
        case 0:
            bytes[at] = static_cast<char>(random());
            break;
        case 1:
            bytes.truncate(at);
            break;
        case 2:
            bytes.insert(at, piece(bytes, at));
            break;
        default:
            bytes.remove(at, static_cast<qsizetype>(random() % 16));
            break;
        }
    }
    return bytes;
}
