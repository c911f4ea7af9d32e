// How a content type looks: badge text, colours and glyph name from the tag records.
import type { Tag } from './records';

export interface TagStyle {
  label: string;
  color: string;
  background: string;
  icon: string;
}

export function tagStyleFor(type: string, tags: Tag[]): TagStyle {
  const tag = tags.find((t) => t.name === type);
  if (tag) return { label: tag.label, color: tag.color, background: tag.bg_color, icon: tag.icon };
  return { label: type ? type.toUpperCase() : 'TEXT', color: 'var(--txt)', background: 'var(--txt-b)', icon: 'FileText' };
}
