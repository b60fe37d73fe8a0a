/*
 * A stand-in for a native inverse-text-normalisation library, loaded by the
 * tests at run time. It exports the "nemo_*" functions (all nine, or the
 * subset chosen by FAKE_NEMO_REQUIRED_ONLY / FAKE_NEMO_WITHOUT_VERSION) and
 * "fake_nemo_*" controls that script its answers and count every string it
 * hands out and gets back.
 */

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Index into the per-function arrays below; FAKE_FUNCTIONS is their length. */
enum { FAKE_NORMALIZE = 0, FAKE_SENTENCE = 1, FAKE_MAX_SPAN = 2, FAKE_FUNCTIONS = 3 };

/* What a normalise function answers: its input wrapped as "<tag>(input)", a
 * null result, its input unchanged, or the text set by fake_nemo_set_fixed. */
enum { FAKE_TAG = 0, FAKE_NULL = 1, FAKE_ECHO = 2, FAKE_FIXED = 3 };

#define FAKE_MAX_LIVE 64
#define FAKE_MAX_RULES 16
#define FAKE_MAX_INPUT 256

/* Per-function answer mode and call count, indexed by the enum above; fake_nemo_reset sets every
   mode back to FAKE_TAG. */
static int modes[FAKE_FUNCTIONS];
static int calls[FAKE_FUNCTIONS];
static char lastInputs[FAKE_FUNCTIONS][FAKE_MAX_INPUT];
static uint32_t lastSpan;
static char fixedOutput[FAKE_MAX_INPUT];
/* Every string returned by the normalise functions that has not yet been passed to
   nemo_free_string, with NULL marking a free slot. */
static char* live[FAKE_MAX_LIVE];
static int frees;
static int badFrees;

/* Returns a heap copy and records it in the first free slot of live, so nemo_free_string can later
   recognise it and fake_nemo_live_strings can count it. */
static char* handOut(const char* text)
{
    size_t size = strlen(text) + 1;
    char* copy = malloc(size);
    memcpy(copy, text, size);
    for (int i = 0; i < FAKE_MAX_LIVE; ++i) {
        if (live[i] == NULL) {
            live[i] = copy;
            return copy;
        }
    }
    return copy;
}

/* Counts the call and keeps its input, truncated to FAKE_MAX_INPUT - 1 characters, before choosing
   the answer by the function's mode. */
static char* answer(int function, const char* tag, const char* text)
{
    ++calls[function];
    strncpy(lastInputs[function], text, FAKE_MAX_INPUT - 1);
    switch (modes[function]) {
    case FAKE_NULL:
        return NULL;
    case FAKE_ECHO:
        return handOut(text);
    case FAKE_FIXED:
        return handOut(fixedOutput);
    /* Tag mode wraps the input, so nemo_normalize("ten") returns "N(ten)". */
    default: {
        char wrapped[FAKE_MAX_INPUT + 8];
        strcpy(wrapped, tag);
        strcat(wrapped, "(");
        strncat(wrapped, text, FAKE_MAX_INPUT - 1);
        strcat(wrapped, ")");
        return handOut(wrapped);
    }
    }
}

/* Clears modes, counts, inputs, the span and the free counters, but leaves live strings and stored
   rules as they are. */
void fake_nemo_reset(void)
{
    for (int i = 0; i < FAKE_FUNCTIONS; ++i) {
        modes[i] = FAKE_TAG;
        calls[i] = 0;
        lastInputs[i][0] = '\0';
    }
    lastSpan = 0;
    frees = 0;
    badFrees = 0;
}

void fake_nemo_set_mode(int function, int mode)
{
    modes[function] = mode;
}

void fake_nemo_set_fixed(int function, const char* output)
{
    /* One fixedOutput buffer serves every function, so fixing a second function also changes what
       the first one returns. */
    modes[function] = FAKE_FIXED;
    strncpy(fixedOutput, output, FAKE_MAX_INPUT - 1);
}
int fake_nemo_calls(int function)
{
    return calls[function];
}
const char* fake_nemo_last_input(int function)
{
    return lastInputs[function];
}
uint32_t fake_nemo_last_span(void)
{
    return lastSpan;
}
int fake_nemo_frees(void)
{
    return frees;
}
int fake_nemo_bad_frees(void)
{
    return badFrees;
}

int fake_nemo_live_strings(void)
{
    int count = 0;
    for (int i = 0; i < FAKE_MAX_LIVE; ++i) {
        count += live[i] != NULL;
    }
    return count;
}

char* nemo_normalize(const char* text)
{
    return answer(FAKE_NORMALIZE, "N", text);
}

/* Frees only a pointer currently in live. NULL, an unknown pointer or a second free of the same
   pointer only increments badFrees. */
void nemo_free_string(char* text)
{
    for (int i = 0; i < FAKE_MAX_LIVE; ++i) {
        if (live[i] != NULL && live[i] == text) {
            live[i] = NULL;
            ++frees;
            free(text);
            return;
        }
    }
    ++badFrees;
}

#ifndef FAKE_NEMO_WITHOUT_VERSION
const char* nemo_version(void)
{
    static const char version[] = "fake-nemo 1.0";
    return version;
}
#endif

#ifndef FAKE_NEMO_REQUIRED_ONLY

/* Only the spoken form of each rule is kept; nemo_add_rule ignores the written form. */
static char* ruleSpoken[FAKE_MAX_RULES];

char* nemo_normalize_sentence(const char* text)
{
    return answer(FAKE_SENTENCE, "S", text);
}

char* nemo_normalize_sentence_with_max_span(const char* text, uint32_t maxSpanTokens)
{
    /* Kept so tests can check the span limit passed through. */
    lastSpan = maxSpanTokens;
    return answer(FAKE_MAX_SPAN, "M", text);
}

void nemo_add_rule(const char* spoken, const char* written)
{
    (void)written;
    /* At most FAKE_MAX_RULES rules are held; an add with no free slot stores nothing. */
    for (int i = 0; i < FAKE_MAX_RULES; ++i) {
        if (ruleSpoken[i] == NULL) {
            ruleSpoken[i] = strdup(spoken);
            return;
        }
    }
}

int32_t nemo_remove_rule(const char* spoken)
{
    /* Removes the first match only and returns 1, or 0 when no stored rule has that spoken form. */
    for (int i = 0; i < FAKE_MAX_RULES; ++i) {
        if (ruleSpoken[i] != NULL && strcmp(ruleSpoken[i], spoken) == 0) {
            free(ruleSpoken[i]);
            ruleSpoken[i] = NULL;
            return 1;
        }
    }
    return 0;
}

void nemo_clear_rules(void)
{
    for (int i = 0; i < FAKE_MAX_RULES; ++i) {
        free(ruleSpoken[i]);
        ruleSpoken[i] = NULL;
    }
}

uint32_t nemo_rule_count(void)
{
    uint32_t count = 0;
    for (int i = 0; i < FAKE_MAX_RULES; ++i) {
        count += ruleSpoken[i] != NULL;
    }
    return count;
}

#endif
