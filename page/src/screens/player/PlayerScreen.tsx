// Placeholder until the player screen lands: closes at once so the opening screen stays usable.
import { useEffect } from 'react';
import type { PlayerProps } from './types';

export function PlayerScreen(props: PlayerProps) {
  useEffect(() => {
    props.onClose();
  }, []);
  return null;
}
