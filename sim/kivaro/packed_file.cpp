#include "sim/kivaro/packed_file.h"

#include "sim/kivaro/error.h"

namespace kivaro {

int32_t write_block(text_buffer*, const void*, const field_row*, uint32_t) {
    return -1;
}
int32_t read_token(text_buffer*, const field_row*) {
    return -1;
}
int32_t read_block(text_buffer*, void*, const field_row*) {
    return -1;
}
int32_t describe_format(const field_row*, const char*, std::FILE*) {
    return -1;
}

} // namespace kivaro
