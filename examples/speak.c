/* Speaks a phonetic file with the synth library into a wav file, and prints where each chunk ends.
 *   cc speak.c $(pkg-config --cflags --libs synth) -o speak
 *   ./speak /usr/local/share/synth/voices/kal16.db examples/welcome.pho welcome.wav */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <synth/synth.h>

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
    return fwrite(samples, sizeof *samples, count, (FILE*)user) == count ? 0 : 1;
}

static int print_event(void* user, const synth_event* event) {
    (void)user;
    if (event->type == SYNTH_EVENT_CHUNK_END) printf("chunk ends at sample %llu\n", (unsigned long long)event->sample);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s voice.db input.pho output.wav\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[2], "rb");
    FILE* out = fopen(argv[3], "wb");
    if (in == NULL || out == NULL) {
        fprintf(stderr, "cannot open %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    static char text[1 << 20];
    size_t length = fread(text, 1, sizeof text, in);
    fclose(in);

    synth_voice* voice = NULL;
    if (synth_voice_open(argv[1], NULL, &voice) != SYNTH_OK) {
        fputs(synth_voice_message(voice), stderr);
        synth_voice_close(voice);
        return 1;
    }
    synth_stream_options options;
    synth_stream_options_init(&options);
    options.event = print_event;
    synth_stream* stream = NULL;
    int status = synth_stream_new(voice, &options, write_samples, out, &stream);
    wav_header(out, 0, (unsigned long)synth_stream_rate(stream));
    if (status == SYNTH_OK) status = synth_speak_phonetic(stream, text, length);
    if (status != SYNTH_OK) fprintf(stderr, "%s", synth_stream_message(stream));

    /* The sizes are known at the end: the header is written again. */
    fseek(out, 0, SEEK_SET);
    wav_header(out, (unsigned long)synth_stream_samples(stream), (unsigned long)synth_stream_rate(stream));
    printf("%llu samples at %d Hz\n", (unsigned long long)synth_stream_samples(stream), synth_stream_rate(stream));
    synth_stream_free(stream);
    synth_voice_close(voice);
    return fclose(out) == 0 && status == SYNTH_OK ? 0 : 1;
}
