// The viewer's LZW decoder: the decoder of lzw.h with one string table of
// its own, for the images of the file being shown. Its roots are the grey
// levels of their colour indices, so its strings are grey levels, and it
// hands them to the image row (RowWriter) in a display run and to no sink
// in print mode. In come the minimum code size of each image and its data, a
// stretch of whole sub-blocks at a time; out go the rows drawn, whether the
// end code was met, and the end of the run at a bad code.
#ifndef TAVIK_VIEWER_DECODER_H
#define TAVIK_VIEWER_DECODER_H

#include <stdint.h>

#include "lzw.h"

// Sets the decoder up for a new image whose data begins with the minimum
// code size given (0 to 11): the roots are the grey levels of their colour
// indices.
void start_image_codes(uint8_t minimum_code_size);

// Decodes a stretch of the image's data as decode_stretch does, into the
// image row unless in print mode; sets used and returns codes_go_on or
// codes_ended. A bad code ends the run with its message, after the row so
// far has gone to the card.
int decode_codes(const uint8_t* data, uint16_t count, uint16_t& used);

// Sets the decoder back to its start values.
void reset_decoder();

#endif
