/* Speaks a sentence of text with the synth library into a wav file, and prints where each word begins.
 *   cc speak.c $(pkg-config --cflags --libs synth) -o speak
 *   ./speak /usr/local/share/synth/voices/kal16.db "Hello world." hello.wav */
#include <stdio.h>
#include <string.h>

#include <synth/synth.h>

struct output {
    FILE* file;
    const char* text;
};

static void put32(FILE* out, unsigned long v) {
    for (int i = 0; i < 4; ++i) fputc((int)((v >> (8 * i)) & 0xFF), out);
}

static void wav_header(FILE* out, unsigned long samples, unsigned long rate) {
    fwrite("RIFF", 1, 4, out);
    put32(out, 36 + 2 * samples);
    fwrite("WAVEfmt ", 1, 8, out);
    put32(out, 16);
    put32(out, 1 | (1UL << 16)); /* PCM, one channel */
    put32(out, rate);
    put32(out, 2 * rate);
    put32(out, 2 | (16UL << 16)); /* 2 bytes a frame, 16 bits */
    fwrite("data", 1, 4, out);
    put32(out, 2 * samples);
}

/* The samples in the host's order; this example assumes a little-endian host, as wav files are. */
static int write_samples(void* user, const int16_t* samples, size_t count) {
    struct output* out = user;
    return fwrite(samples, sizeof *samples, count, out->file) == count ? 0 : 1;
}

static int print_word(void* user, const synth_event* event) {
    const struct output* out = user;
    if (event->type == SYNTH_EVENT_WORD)
        printf("%llu %.*s\n", (unsigned long long)event->sample, (int)event->text_length, out->text + event->text_offset);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s voice.db text output.wav\n", argv[0]);
        return 2;
    }
    struct output out = {fopen(argv[3], "wb"), argv[2]};
    if (out.file == NULL) {
        fprintf(stderr, "cannot open %s\n", argv[3]);
        return 1;
    }
    synth_voice* voice = NULL;
    if (synth_voice_open(argv[1], NULL, &voice) != SYNTH_OK) {
        fputs(synth_voice_message(voice), stderr);
        synth_voice_close(voice);
        return 1;
    }
    synth_stream_options options;
    synth_stream_options_init(&options);
    options.event = print_word;
    options.event_user = &out;
    synth_stream* stream = NULL;
    int status = synth_stream_new(voice, &options, write_samples, &out, &stream);
    wav_header(out.file, 0, (unsigned long)synth_stream_rate(stream));
    if (status == SYNTH_OK) status = synth_speak_text(stream, argv[2], strlen(argv[2]));
    if (status == SYNTH_OK) status = synth_flush(stream);
    if (status != SYNTH_OK) fputs(synth_stream_message(stream), stderr);

    /* The sizes are known at the end: the header is written again. */
    fseek(out.file, 0, SEEK_SET);
    wav_header(out.file, (unsigned long)synth_stream_samples(stream), (unsigned long)synth_stream_rate(stream));
    synth_stream_free(stream);
    synth_voice_close(voice);
    return fclose(out.file) == 0 && status == SYNTH_OK ? 0 : 1;
}
