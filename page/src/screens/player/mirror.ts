// Where the player hands its overlay layer to the OSD mirror of the desktop host. The mirror
// sender (snapshots of the layer for the OSD window and the replay of its input) registers itself
// here; the player calls `mirrorPlayerLayer` when its layer is laid out and runs the returned stop
// when it closes, which is the sender's cue to send an empty snapshot and hide the OSD window.
// Without a registered sender (televisions, plain browser) nothing is mirrored.

/** Marks the player's layer element (the root of what the OSD window mirrors). */
export const PLAYER_LAYER_ATTR = 'data-player-layer';
/** Marks the video slot, which the mirror leaves out of its "is there anything to show" test. */
export const VIDEO_SLOT_ATTR = 'data-osd-sari';

export type LayerMirror = (layer: HTMLElement) => () => void;

let sender: LayerMirror | null = null;

/** Installs the mirror sender (the OSD mirror module does this once in the main window). */
export function setLayerMirror(fn: LayerMirror | null): void {
  sender = fn;
}

export function mirrorPlayerLayer(layer: HTMLElement): () => void {
  if (!sender) return () => {};
  try {
    const stop = sender(layer);
    return () => {
      try {
        stop();
      } catch {
        // A failing mirror must not keep the player from closing.
      }
    };
  } catch {
    return () => {};
  }
}
