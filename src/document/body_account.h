#pragma once
// What a body read could not take from its document. A load keeps what came before a volume that
// is missing, a file that ends inside a chunk, or a picture, sound or sheet that cannot be held,
// and succeeds: a host hears of it at most through the one report the message buffer holds. The
// account lets a program that loaded the document tell its user what the load left out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A volume the body read went to: its name as the document gives it, and whether it could be
// opened (a missing one ends the document there).
struct VolumeRecord {
    std::string name;
    bool present;
};

// Where the body stopped short: inside a chunk, at a chunk no reader takes, or at the end of a
// volume between chunks while the header still announced more.
struct BodyStop {
    int16_t tag = 0;         // the chunk's tag; 0 between chunks
    bool fileEnded = false;  // the volume ended there (a file cut short)
    int status = 0;          // otherwise a read error above readEnd, or -1 a chunk that cannot
                             // be read on from (a tag outside the table, a count out of range)
    std::string volume;      // the file name of the volume it stopped in
    long offset = -1;        // the byte of that volume where the reading stopped; -1 not known
    bool operator==(const BodyStop&) const = default;
};

struct BodyAccount {
    std::vector<VolumeRecord> volumes;  // the first volume first
    std::optional<BodyStop> stop;       // the first place the body stopped short
    // What the header announced that the body did not take in (a chunk cut short included).
    int32_t picturesAnnounced = 0, picturesUnread = 0;
    int32_t sheetsAnnounced = 0, sheetsUnread = 0;
    bool soundUnread = false;
    // The size of a sound whose bytes could not be had in memory (its chunk was passed over).
    std::optional<int32_t> soundNotHeld;
    // The sheets whose cells could not be had in memory (403), in the order they were read.
    std::vector<int16_t> sheetsNotHeld;
    // Pictures that got no record in the picture store (402): past its last record, or for want
    // of the memory its table grows by.
    int32_t picturesPastStore = 0, picturesNotHeld = 0;
};
