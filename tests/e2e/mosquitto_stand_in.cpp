// A library named libmosquitto.so.1 that has only some of libmosquitto's functions, as an old
// or foreign one of that name would: what the tool does when the one it loads falls short.
extern "C" {

int mosquitto_lib_init() { return 0; }

const char* mosquitto_strerror(int) { return "stand-in"; }

}  // extern "C"
