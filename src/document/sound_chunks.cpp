/*
 * Takes a sound from the body in two steps: the header chunk leaves its fields in
 * body.pendingSound, and the data chunk reads or passes over the samples by them. The header must
 * therefore come first. Header failures go back to the caller; data failures are only recorded in
 * the body.
 */
#include "document/sound_chunks.h"

#include "document/body_state.h"
#include "document/chunk_tags.h"
#include "document/slots.h"
#include "document/sound.h"
#include "files/readers.h"

int readSoundHeaderChunk(int tag, BodyState& body) {
    int status = seekFile(4, SEEK_CUR, body.currentFile);
    SoundHeader header{};
    // Each read overwrites status, but a read error marks the stream, so a 108 here comes back
    // from the later reads too.
    header.number = readInt16(body.currentFile, &status);
    header.size = readInt32(body.currentFile, &status);
    header.duration = readFloat32(body.currentFile, &status);
    header.syncOffset = readInt32(body.currentFile, &status);
    header.syncTime = readFloat32(body.currentFile, &status);
    status = readBlock(&header.formatByte, 1, body.currentFile);
    const int skipStatus = seekFile(1, SEEK_CUR, body.currentFile);
    if (tag == chunkTag::soundHeaderPacked)
        header.compressed = readInt16(body.currentFile, &status);
    body.pendingSound = header;
    return status != 0 ? status : skipStatus;
}

int readSoundDataChunk(BodyState& body) {
    // Whatever happens to the sound, the body goes on with the next tag.
    (void)seekFile(4, SEEK_CUR, body.currentFile);
    --body.soundsToRead;
    if (body.soundPassedOver) {
        const int status = passOverSoundData(body.pendingSound, body.currentFile);
        if (status != 0) noteStop(body, stopHere(body, chunkTag::soundData, status));
        return 0;
    }
    // Read apart from the slot, so a failed read leaves the sound held there untouched.
    SoundClip fresh;
    resetSoundClip(&fresh);
    const int status = readSoundData(&fresh, body.pendingSound, body.currentFile);
    if (status == 0) {
        SoundClip& held = documentSlot(body.slot)->sound;
        freeSoundClip(&held);
        held = fresh;
        body.account.soundNotHeld.reset();
    } else if (status < 0) {
        // A negative status records the size of the sound not held and notes no stop.
        body.account.soundNotHeld = body.pendingSound.size;
    } else {
        noteStop(body, stopHere(body, chunkTag::soundData, status));
    }
    return 0;
}
