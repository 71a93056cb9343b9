#include "document/body_state.h"

BodyState& documentReader() {
    static BodyState reader;
    return reader;
}
