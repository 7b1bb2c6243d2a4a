/* A stand-in for the ALSA sequencer, preloaded into Qtractor where the kernel has none (a machine without
   sound hardware): a client with no peers whose ports take every event and give none. Qtractor's MIDI
   engine starts with it; its plug-ins get their MIDI from Qtractor's own buffers, its audio from JACK. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

/* Only declared here and left to the ALSA library, so that the memset calls below clear as many
   bytes as its own structures take. */
size_t snd_seq_queue_status_sizeof(void);
size_t snd_seq_queue_tempo_sizeof(void);

/* Only its address counts: it is handed out as the sequencer handle, and no function here looks at
   the handle it gets, so several opens share the ports and the pipe. */
static int fake_handle;
static int fake_ports;
/* -1 marks a pipe not made yet. Nothing here writes to it or closes it, so its read end stays open
   and silent: a poll for input waits out its timeout instead of waking at once. */
static int fake_pipe[2] = {-1, -1};

int snd_seq_open(void** handle, const char* name, int streams, int mode)
{
    (void)name, (void)streams, (void)mode;
    /* Made by the first open and kept over snd_seq_close, so a later open reuses it. A failure
       returns before the handle is set, as a negative errno, the way ALSA reports errors. */
    if (fake_pipe[0] < 0 && pipe(fake_pipe) != 0) return -errno;
    *handle = &fake_handle;
    return 0;
}
int snd_seq_close(void* seq) { (void)seq; return 0; }
int snd_seq_set_client_name(void* seq, const char* name) { (void)seq, (void)name; return 0; }
int snd_seq_client_id(void* seq) { (void)seq; return 128; }
int snd_seq_alloc_queue(void* seq) { (void)seq; return 0; }
int snd_seq_free_queue(void* seq, int q) { (void)seq, (void)q; return 0; }
int snd_seq_create_simple_port(void* seq, const char* name, unsigned caps, unsigned type)
{
    (void)seq, (void)name, (void)caps, (void)type;
    /* Numbers count up from 0 over all opens and are not given again after a delete: three ports
       get 0, 1 and 2. */
    return fake_ports++;
}
int snd_seq_delete_simple_port(void* seq, int port) { (void)seq, (void)port; return 0; }
int snd_seq_control_queue(void* seq, int q, int type, int value, void* ev)
{
    (void)seq, (void)q, (void)type, (void)value, (void)ev;
    return 0;
}
int snd_seq_drain_output(void* seq) { (void)seq; return 0; }
int snd_seq_drop_input(void* seq) { (void)seq; return 0; }
int snd_seq_drop_output(void* seq) { (void)seq; return 0; }
/* A null event with -EAGAIN says that nothing waits, which ends a loop that reads until an error. */
int snd_seq_event_input(void* seq, void** ev) { (void)seq; *ev = NULL; return -EAGAIN; }
int snd_seq_event_input_pending(void* seq, int fetch) { (void)seq, (void)fetch; return 0; }
int snd_seq_event_output(void* seq, void* ev) { (void)seq, (void)ev; return 0; }
int snd_seq_event_output_direct(void* seq, void* ev) { (void)seq, (void)ev; return 28; }
int snd_seq_get_any_client_info(void* seq, int client, void* info)
{
    (void)seq, (void)client, (void)info;
    return -ENOENT;
}
int snd_seq_get_any_port_info(void* seq, int client, int port, void* info)
{
    (void)seq, (void)client, (void)port, (void)info;
    return -ENOENT;
}
int snd_seq_get_port_info(void* seq, int port, void* info) { (void)seq, (void)port, (void)info; return 0; }
int snd_seq_set_port_info(void* seq, int port, void* info) { (void)seq, (void)port, (void)info; return 0; }
int snd_seq_get_queue_status(void* seq, int q, void* status)
{
    (void)seq, (void)q;
    memset(status, 0, snd_seq_queue_status_sizeof());
    return 0;
}
int snd_seq_get_queue_tempo(void* seq, int q, void* tempo)
{
    (void)seq, (void)q;
    memset(tempo, 0, snd_seq_queue_tempo_sizeof());
    return 0;
}
int snd_seq_set_queue_tempo(void* seq, int q, void* tempo) { (void)seq, (void)q, (void)tempo; return 0; }
int snd_seq_set_queue_timer(void* seq, int q, void* timer) { (void)seq, (void)q, (void)timer; return 0; }
/* Must match the one entry snd_seq_poll_descriptors fills, since a caller sizes its array by this
   count. */
int snd_seq_poll_descriptors_count(void* seq, short events) { (void)seq, (void)events; return 1; }
int snd_seq_poll_descriptors(void* seq, struct pollfd* pfds, unsigned space, short events)
{
    (void)seq;
    if (space < 1) return 0;
    pfds[0].fd = fake_pipe[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}
/* Failing on the first step ends a caller's walk over clients at once, with none found; the port
   and subscriber queries below do the same. */
int snd_seq_query_next_client(void* seq, void* info) { (void)seq, (void)info; return -ENOENT; }
int snd_seq_query_next_port(void* seq, void* info) { (void)seq, (void)info; return -ENOENT; }
int snd_seq_query_port_subscribers(void* seq, void* query) { (void)seq, (void)query; return -ENOENT; }
int snd_seq_remove_events(void* seq, void* rmp) { (void)seq, (void)rmp; return 0; }
int snd_seq_subscribe_port(void* seq, void* sub) { (void)seq, (void)sub; return 0; }
int snd_seq_unsubscribe_port(void* seq, void* sub) { (void)seq, (void)sub; return 0; }
